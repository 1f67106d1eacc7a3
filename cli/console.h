#pragma once
// What pelmor-convert prints: lines for people on the two standard streams,
// JSON records for machines. Names come from the file system and may hold
// anything: a line shows controls and bytes that are not UTF-8 as \xNN, so
// that it stays one line on a terminal; a JSON string escapes controls and
// gives such bytes as U+FFFD, so that it stays valid JSON. Every writer here
// streams straight into its stream, so a line can still be printed when no
// memory is left.

#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

void WriteEscaped(std::ostream& s, std::string_view text);
std::string EscapeControls(std::string_view text);
// text as a JSON string, quotes included.
void WriteJsonString(std::ostream& s, std::string_view text);
std::string JsonString(std::string_view text);

// One lock for both streams, so lines of different files never interleave.
// A stream that fails (a closed pipe) stays silent from then on; the files
// go on. With progress on, the last line of err is "[k/n] name", rewritten
// in place as files start and put back after every other line. When data
// goes to standard output, every line goes to err.
class CConsole {
public:
    CConsole(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void Out(const std::string& strLine) { Print(m_bOutIsData ? m_err : m_out, strLine); }
    void Err(const std::string& strLine) { Print(m_err, strLine); }
    // "name: text" on err, allocating nothing: the line of a file that found no memory.
    void ErrNoMemory(std::string_view name, std::string_view text) noexcept;
    void OutIsData() { m_bOutIsData = true; }
    // The stream that gets what is meant for standard output.
    std::ostream& OutStream() { return m_bOutIsData ? m_err : m_out; }

    void StartProgress(size_t nTotal, int nColumns);
    void Progress(const std::string& strName);
    void EndProgress();

    // JSON records go out in the order of their numbers 0 ... nTotal - 1,
    // whatever order they come in; room for all is made here.
    void StartRecords(size_t nTotal);
    // Record n, a whole JSON object. A record that could not be built (no
    // memory) is given as its input's name: it goes out as a failure.
    void Record(size_t n, std::string&& strJson) noexcept;
    void RecordNoMemory(size_t n, std::string_view input) noexcept;

private:
    void Print(std::ostream& s, const std::string& strLine);
    void FlushRecords();  // under m_mutex

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bOutIsData = false;
    size_t m_nTotal = 0;  // 0: no progress shown
    size_t m_nStarted = 0;
    int m_nColumns = 80;
    std::string m_strProgress;  // as on the terminal now

    struct RECORD {
        enum { WAITING, READY, NO_MEMORY } nState = WAITING;
        std::string strJson;
        std::string_view input;  // for NO_MEMORY: the caller's, which lives as long as the run
    };
    std::vector<RECORD> m_records;
    size_t m_nNextRecord = 0;
};
