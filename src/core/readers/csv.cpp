/*
 * Splits delimited text into records with a small state machine that walks the text once, one
 * record per call. The reader keeps only its position between calls, and each call refills the
 * caller's record: field text goes into one shared buffer, and the end offset of each field marks
 * where it stops. read_csv drives this loop and copies the fields out.
 */
#include "core/readers/csv.h"

namespace tolvane {

namespace {

enum class State { start_field, in_field, in_quotes, quote_in_quotes };

}  // namespace

bool CsvReader::next(CsvRecord& record) {
    record.data_.clear();
    record.ends_.clear();
    if (pos_ >= text_.size()) return false;
    const char* p = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    // An LF at the very start of a record is an empty line, so it returns with no fields, not with
    // one empty field.
    if (p[i] == '\n') {
        pos_ = i + 1;
        return true;
    }
    auto end_field = [&record] { record.ends_.push_back(record.data_.size()); };
    State state = State::start_field;
    while (i < n) {
        const char c = p[i];
        switch (state) {
            case State::start_field:
                if (c == '"') {
                    state = State::in_quotes;
                    ++i;
                    continue;
                }
                // The character is not consumed here, so a delimiter or LF right away ends an
                // empty field: "a,,b" gives "a", "" and "b".
                state = State::in_field;
                [[fallthrough]];
            case State::in_field: {
                // Copy the run of ordinary characters in one go.
                std::size_t j = i;
                while (j < n && p[j] != delimiter_ && p[j] != '\n') ++j;
                record.data_.append(p + i, j - i);
                i = j;
                if (i == n) break;
                end_field();
                if (p[i++] == '\n') {
                    pos_ = i;
                    return true;
                }
                state = State::start_field;
                continue;
            }
            case State::in_quotes: {
                std::size_t j = i;
                while (j < n && p[j] != '"') ++j;
                record.data_.append(p + i, j - i);
                i = j;
                if (i == n) break;
                state = State::quote_in_quotes;
                ++i;
                continue;
            }
            // A quote was just read inside quotes, and this character decides its meaning: "a""b"
            // in quotes yields a"b, while "a"b yields ab.
            case State::quote_in_quotes:
                if (c == '"') {
                    record.data_ += '"';
                    state = State::in_quotes;
                    ++i;
                } else {
                    state = State::in_field;  // the delimiter or LF is handled there
                }
                continue;
        }
    }
    // The text ended inside the record: its last field ends here.
    end_field();
    // A final LF returns earlier with the position at the end, so it adds no extra record.
    pos_ = n;
    return true;
}

std::vector<std::vector<std::string>> read_csv(std::string_view text, char delimiter) {
    std::vector<std::vector<std::string>> records;
    CsvReader reader(text, delimiter);
    CsvRecord record;
    while (reader.next(record)) {
        std::vector<std::string>& fields = records.emplace_back();
        fields.reserve(record.size());
        // The fields are views into the record's buffer, which the next call overwrites, so they
        // are copied into strings.
        for (std::size_t i = 0; i < record.size(); ++i) fields.emplace_back(record[i]);
    }
    return records;
}

}  // namespace tolvane
