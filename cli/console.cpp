/*
 * Turns text that may hold any bytes into terminal-ready lines or JSON strings, and keeps the
 * output of several threads in order on two streams. Both writers step through the text one
 * character at a time and share one UTF-8 check; they differ in how they spell what they can't
 * pass on. The console erases the progress line before a printed line and redraws it from its
 * stored copy afterwards. Records wait in numbered slots until those before them are out. Progress
 * and records each need their start call first, since a total of zero turns progress off and a
 * record without a slot is dropped.
 */
#include "cli/console.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace {

// Back to column 0, then erase to the end of the line, so a shorter progress line leaves no tail
// of a longer one.
constexpr const char* CLEAR_LINE = "\r\x1b[K";

// The length of the well-formed UTF-8 character at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i) {
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. ASCII also yields
    // 0, so callers deal with it before asking.
    const auto ch = static_cast<unsigned char>(text[i]);
    size_t nLength = ch >= 0xC2 && ch <= 0xDF   ? 2
                     : ch >= 0xE0 && ch <= 0xEF ? 3
                     : ch >= 0xF0 && ch <= 0xF4 ? 4
                                                : 0;
    if (i + nLength > text.size()) return 0;
    for (size_t k = 1; k < nLength; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    if (nLength >= 3) {
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((ch == 0xE0 && next < 0xA0) || (ch == 0xED && next >= 0xA0) ||
            (ch == 0xF0 && next < 0x90) || (ch == 0xF4 && next >= 0x90))
            return 0;
    }
    return nLength;
}

}  // namespace

void WriteEscaped(std::ostream& s, std::string_view text) {
    const auto escape = [&](unsigned char ch) {
        static const char s_szHex[] = "0123456789abcdef";
        const char sz[4] = {'\\', 'x', s_szHex[ch >> 4], s_szHex[ch & 15]};
        s.write(sz, 4);
    };
    for (size_t i = 0; i < text.size();) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            s.put(char(ch));
            ++i;
            continue;
        }
        size_t nLength = ch >= 0x80 ? Utf8Length(text, i) : 0;
        // C1 controls are characters a terminal obeys too.
        if (nLength == 2 && ch == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            nLength = 0;
        if (nLength == 0) {
            // Only one byte is consumed, and the next is judged afresh: C2 85 comes out as
            // \xc2\x85.
            escape(ch);
            ++i;
        } else {
            s.write(text.data() + i, std::streamsize(nLength));
            i += nLength;
        }
    }
}

std::string EscapeControls(std::string_view text) {
    std::ostringstream s;
    WriteEscaped(s, text);
    return s.str();
}

void WriteJsonString(std::ostream& s, std::string_view text) {
    static const char s_szHex[] = "0123456789abcdef";
    s.put('"');
    for (size_t i = 0; i < text.size();) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch == '"' || ch == '\\') {
            s.put('\\');
            s.put(char(ch));
            ++i;
        } else if (ch < 0x20 || ch == 0x7F) {
            const char sz[6] = {'\\', 'u', '0', '0', s_szHex[ch >> 4], s_szHex[ch & 15]};
            s.write(sz, 6);
            ++i;
        } else if (ch < 0x80) {
            s.put(char(ch));
            ++i;
        } else if (const size_t nLength = Utf8Length(text, i)) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (ch == 0xC2 && next < 0xA0) {
                // A C1 control: valid JSON raw, yet a terminal would obey it.
                const char sz[6] = {'\\', 'u', '0', '0', s_szHex[next >> 4], s_szHex[next & 15]};
                s.write(sz, 6);
            } else {
                s.write(text.data() + i, std::streamsize(nLength));
            }
            i += nLength;
        } else {
            // One replacement per bad byte, so a broken three-byte sequence may give several.
            s.write("\\ufffd", 6);
            ++i;
        }
    }
    s.put('"');
}

std::string JsonString(std::string_view text) {
    std::ostringstream s;
    WriteJsonString(s, text);
    return s.str();
}

void CConsole::ErrNoMemory(std::string_view name, std::string_view text) noexcept {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_strProgress.empty()) m_err << CLEAR_LINE;
        WriteEscaped(m_err, name);
        m_err << ": ";
        WriteEscaped(m_err, text);
        m_err << '\n' << std::flush;
    } catch (...) {
        // Nothing more can be said.
    }
}

void CConsole::StartProgress(size_t nTotal, int nColumns) {
    m_nTotal = nTotal;
    m_nColumns = nColumns;
}

void CConsole::Progress(const std::string& strName) {
    // Read before the lock is taken, so StartProgress has to be finished before threads call this.
    if (!m_nTotal) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Built up with +=: GCC 12 warns falsely on "literal" + string.
    m_strProgress = '[';
    m_strProgress += std::to_string(++m_nStarted);
    m_strProgress += '/';
    m_strProgress += std::to_string(m_nTotal);
    m_strProgress += "] ";
    m_strProgress += EscapeControls(strName);
    // Within the width, or the terminal wraps it and \r no longer reaches
    // its start; not inside a UTF-8 character.
    size_t nKeep = std::min(m_strProgress.size(), size_t(std::max(m_nColumns - 1, 1)));
    // Steps back while the first dropped byte is a continuation byte. With a limit of 79 and a
    // three-byte character at 77 to 79, it stops at 77 and drops the character whole.
    while (nKeep < m_strProgress.size() && nKeep > 0 &&
           (static_cast<unsigned char>(m_strProgress[nKeep]) & 0xC0) == 0x80)
        --nKeep;
    m_strProgress.resize(nKeep);
    m_err << CLEAR_LINE << m_strProgress << std::flush;
}

void CConsole::EndProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_strProgress.empty()) m_err << CLEAR_LINE << std::flush;
    m_strProgress.clear();
    m_nTotal = 0;
}

void CConsole::Print(std::ostream& s, const std::string& strLine) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The erase goes to m_err even when the line goes elsewhere; flushing it first keeps it from
    // wiping the new line when both streams share a terminal.
    if (!m_strProgress.empty()) m_err << CLEAR_LINE << std::flush;
    WriteEscaped(s, strLine);
    s << '\n' << std::flush;
    if (!m_strProgress.empty()) m_err << m_strProgress << std::flush;
}

void CConsole::StartRecords(size_t nTotal) {
    m_records.resize(nTotal);
    m_nNextRecord = 0;
}

void CConsole::Record(size_t n, std::string&& strJson) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (n >= m_records.size()) return;
    m_records[n].strJson = std::move(strJson);
    m_records[n].nState = RECORD::READY;
    FlushRecords();
}

void CConsole::RecordNoMemory(size_t n, std::string_view input) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (n >= m_records.size()) return;
    m_records[n].input = input;
    m_records[n].nState = RECORD::NO_MEMORY;
    FlushRecords();
}

// Writes the unbroken run of finished records from m_nNextRecord on. If 1 and 2 arrive before 0,
// nothing is written until 0 comes, then all three go out.
void CConsole::FlushRecords() {
    std::ostream& s = OutStream();
    // The callers are noexcept, so an exception leaving here would end the program.
    try {
        if (!m_strProgress.empty()) m_err << CLEAR_LINE << std::flush;
        for (; m_nNextRecord < m_records.size(); ++m_nNextRecord) {
            RECORD& r = m_records[m_nNextRecord];
            if (r.nState == RECORD::WAITING) break;
            if (r.nState == RECORD::READY) {
                s << r.strJson << '\n';
            } else {
                // Written piece by piece, without building a string, because this record stands
                // for a file that found no memory.
                s << "{\"input\":";
                WriteJsonString(s, r.input);
                s << ",\"status\":\"failed\",\"error\":\"not enough memory\"}\n";
            }
            // Swapping with an empty string releases the buffer, which clear() need not do, so
            // written records don't pile up in memory during a long run.
            std::string().swap(r.strJson);
        }
        s << std::flush;
        if (!m_strProgress.empty()) m_err << m_strProgress << std::flush;
    } catch (...) {
        // A stream that throws is as silent as one that fails.
    }
}
