// Delimited text (CSV, TSV) split into records. Lenient like a spreadsheet: quoting
// mistakes never fail, they only change where a field ends.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One record; its fields live in one buffer so that reading many records reuses
// the same memory.
class CsvRecord {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(data_).substr(begin, ends_[i] - begin);
    }

private:
    friend class CsvReader;
    std::string data_;
    std::vector<std::size_t> ends_;
};

// Reads records from a text whose line ends are LF only. A field that starts with a
// double quote is quoted: inside it the delimiter and LF are ordinary and "" is one
// quote; text after the closing quote is appended to the field; a quote that is
// still open at the end of the text closes there. A quote anywhere else is an
// ordinary character, and so is white space. An empty line is a record without
// fields; a delimiter at the end of a line leaves an empty last field.
class CsvReader {
public:
    CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}
    // The next record into `record`; false once the text is exhausted.
    bool next(CsvRecord& record);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
};

std::vector<std::vector<std::string>> read_csv(std::string_view text, char delimiter);

}  // namespace tolvane
