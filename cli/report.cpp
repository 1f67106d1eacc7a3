/*
 * Turns the outcome of a file into text for the caller: one plain line, or one JSON object built
 * piece by piece. Paths, warnings and messages go through the JSON string helpers, while keywords
 * are written straight between quotes. Which keys a record has depends on how far the file got, so
 * a change here must keep the commas right on every branch. Nothing is printed or kept between
 * calls.
 */
#include "cli/report.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/streams.h"
#include "compress/resample.h"
#include "vq/refine.h"

namespace {

// PSNR as JSON: a number to two places, null where the level is exact
// (infinite) or could not be compared.
void WritePsnr(std::ostream& s, double dPsnr) {
    // JSON has no number for infinity or NaN, which the format below would print as bare words and
    // so spoil the whole record.
    if (!std::isfinite(dPsnr)) {
        s << "null";
        return;
    }
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", dPsnr);
    s << sz;
}

void WriteStrings(std::ostream& s, const std::vector<std::string>& strings) {
    s << '[';
    // The comma goes before each element but the first, so an empty list gives [] and no comma
    // trails.
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i) s << ',';
        WriteJsonString(s, strings[i]);
    }
    s << ']';
}

}  // namespace

std::string TextLine(const CONVERTJOB& job, const FILEREPORT& report, bool bStats) {
    std::string strLine = job.strInput + " -> " + job.strOutput;
    if (!bStats) return strLine;
    // Only the first level's figures are shown. Without figures, or with an empty text for them,
    // the part and its comma both drop out.
    std::string strPsnr = report.figures.empty() ? std::string() : FiguresText(report.figures[0]);
    if (!strPsnr.empty()) strPsnr += ", ";
    char szBytes[32] = "";
    // An unknown size (-1) leaves this part empty: with no figures and 12 ms the line ends in ":
    // 12 ms".
    if (report.nBytes >= 0) std::snprintf(szBytes, sizeof szBytes, "%lld bytes, ", report.nBytes);
    char szStats[128];
    std::snprintf(szStats, sizeof szStats, ": %s%s%lld ms", strPsnr.c_str(), szBytes, report.nMs);
    // The paths stay outside the fixed buffer, so a long one is never cut short.
    return strLine + szStats;
}

std::string JsonRecord(const CONVERTJOB& job, const FILEREPORT& report,
                       const CONVERTOPTIONS& options) {
    std::ostringstream s;
    s << "{\"input\":" << JsonString(job.strInput) << ",\"output\":" << JsonString(job.strOutput)
      << ",\"status\":\"" << (report.bOk ? "ok" : "failed") << "\",\"kind\":\""
      << KindName(job.nOutput) << '"';
    // A source that was not read has no sides or levels to tell. A file that failed after its read
    // still gets them.
    if (report.pszForm) {
        s << ",\"width\":" << report.nWidth << ",\"height\":" << report.nHeight;
        // One differing side is enough: 300 x 200 read and 256 x 200 written gives
        // "resized_from":[300,200].
        if (report.nReadWidth != report.nWidth || report.nReadHeight != report.nHeight)
            s << ",\"resized_from\":[" << report.nReadWidth << ',' << report.nReadHeight << ']';
        // The form is written unescaped, so it must hold no quote, backslash or control character.
        s << ",\"source\":\"" << report.pszForm << "\",\"levels\":" << report.nLevels
          << ",\"quality\":";
        if (report.bCompressed) {
            s << '"' << QualityKeyword(options.nQuality) << '"';
        } else {
            s << "null";
        }
        // With a single level there are no smaller ones for these choices to act on, so their keys
        // are left out.
        if (report.bCompressed && report.nLevels > 1) {
            s << ",\"mip_filter\":\"" << MipFilterKeyword(options.nMipFilter)
              << "\",\"level_weight\":\"" << LevelWeightKeyword(options.sharing.nWeight)
              << "\",\"exact_levels\":" << options.sharing.nExactLevels;
        }
        // Per level: the PSNR over every pixel, whether the level shows
        // exactly the source's, and with transparency the PSNR over the
        // blocks that stay opaque and the opaque pixels cut.
        const auto list = [&](const char* pszName, auto write) {
            s << ",\"" << pszName << "\":[";
            for (size_t i = 0; i < report.figures.size(); ++i) {
                if (i) s << ',';
                write(report.figures[i]);
            }
            s << ']';
        };
        // Without figures these two lists are still written, as [].
        list("psnr", [&](const LEVELFIGURES& f) { WritePsnr(s, f.dPsnr); });
        list("exact", [&](const LEVELFIGURES& f) { s << (f.IsExact() ? "true" : "false"); });
        // The first level decides for the whole picture, so both lists have one entry per level,
        // in step with "psnr".
        if (!report.figures.empty() && report.figures[0].bTransparency) {
            list("psnr_opaque", [&](const LEVELFIGURES& f) { WritePsnr(s, f.dSeenPsnr); });
            list("opaque_pixels_cut", [&](const LEVELFIGURES& f) { s << f.nCut; });
        }
    }
    if (report.bOk) {
        s << ",\"bytes\":";
        if (report.nBytes >= 0) {
            s << report.nBytes;
        } else {
            s << "null";
        }
    }
    s << ",\"ms\":" << report.nMs << ",\"warnings\":";
    WriteStrings(s, report.warnings);
    if (!report.bOk) {
        std::string strError;
        for (const std::string& e : report.errors) strError += (strError.empty() ? "" : "; ") + e;
        // A failed record always has a non-empty error: "a" and "b" become "a; b", and with
        // nothing told the fixed text stands in.
        s << ",\"error\":" << JsonString(strError.empty() ? "could not be converted" : strError);
    }
    s << '}';
    return s.str();
}

// The text of the reason is under "reason" for a skip and under "error" for a failure, so a skip
// is not taken for one. A missing output is null, not an empty string.
std::string RefusalRecord(const REFUSAL& r) {
    std::string strRecord = "{\"input\":" + JsonString(r.strInput) + ",\"output\":";
    strRecord += r.strOutput.empty() ? "null" : JsonString(r.strOutput);
    strRecord += r.bSkipped ? ",\"status\":\"skipped\",\"warnings\":[],\"reason\":"
                            : ",\"status\":\"failed\",\"warnings\":[],\"error\":";
    strRecord += JsonString(r.strMessage) + "}";
    return strRecord;
}
