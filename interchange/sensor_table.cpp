/*
 * Parses a text table made of two counted blocks, first sensors and then data that refer to those
 * sensors by number. The text is first reduced to its non-blank lines with their numbers, and a
 * reader with one forward position hands them out. For each block the calls must come in the order
 * count, columns, rows, since each takes its lines from where the last one stopped. The sensor
 * count then bounds the numbers in the data rows, and lines left over at the end are refused.
 */
#include "interchange/sensor_table.h"

#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

// Used for messages only, where ten significant digits show a whole sensor number without a tail
// of zeros.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The text is a view into the caller's buffer, which must outlive the reader.
struct table_line {
    std::size_t number = 0;
    std::string_view text;
};

// The lines with anything on them; a line whose first non-blank is "#" is kept whole (it may
// name the columns), any other loses its comment.
std::vector<table_line> table_lines(std::string_view text) {
    std::vector<table_line> lines;
    std::size_t number = 0;
    for (std::string_view line : text_lines(text)) {
        // Blank lines are counted too, so that messages give the line number an editor shows.
        ++number;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        if (line[first] != '#') {
            line = line.substr(0, line.find('#'));
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        }
        lines.push_back({number, line});
    }
    return lines;
}

class table_reader {
  public:
    table_reader(std::string_view text, const std::string& source)
        : lines_(table_lines(text)), source_(source) {}

    // The count line of a block.
    std::size_t count(const char* what) {
        const table_line& line = next(what);
        double value = 0.0;
        const auto fields = line_fields(line.text);
        // Only the first field is looked at, so words may follow the count. The comparison with
        // floor also refuses a value that is not a number, and the upper bound refuses infinity
        // and keeps the cast in range; 0 is allowed and gives an empty block.
        if (fields.empty() || !parse_double(fields[0], value) || value < 0.0 ||
            value != std::floor(value) || value > 1e8) {
            refuse_line(source_, line.number,
                        std::string("expected the number of ") + what + ", a whole number");
        }
        return static_cast<std::size_t>(value);
    }

    // The column names of the line after the count ("#x y"), or `fallback` when that line
    // is data.
    std::vector<std::string> columns(std::vector<std::string> fallback) {
        if (at_ < lines_.size()) {
            const std::string_view text = lines_[at_].text;
            const auto hash = text.find('#');
            // The "#" must be the first non-blank character: "#x y" gives the names x and y and is
            // used up, while a data line stays in place for row. A bare "#" gives no names, which
            // read_sensor_table then refuses for lack of x or of s, g and t.
            if (hash != std::string_view::npos && text.find_first_not_of(" \t") == hash) {
                ++at_;
                std::vector<std::string> names;
                for (const std::string_view field : line_fields(text.substr(hash + 1)))
                    names.emplace_back(field);
                return names;
            }
        }
        return fallback;
    }

    // A row of numbers, as many as `width`.
    std::vector<double> row(std::size_t width, const char* what, std::size_t& line_number) {
        const table_line& line = next(what);
        // Handed out so that the caller can name this line if a value parses but is out of range.
        line_number = line.number;
        const auto fields = line_fields(line.text);
        std::vector<double> values(width);
        bool fine = fields.size() == width;
        // A wrong field count leaves fine false before the loop starts, so fields is not indexed
        // past its end.
        for (std::size_t k = 0; fine && k < width; ++k) {
            fine = parse_double(fields[k], values[k]) && std::isfinite(values[k]);
        }
        if (!fine) {
            refuse_line(source_, line.number,
                        std::string("expected a ") + what + " of " + std::to_string(width) +
                            " numbers");
        }
        return values;
    }

    [[noreturn]] void refuse(std::size_t line, const std::string& what) const {
        refuse_line(source_, line, what);
    }
    bool done() const { return at_ >= lines_.size(); }
    std::size_t line_at() const { return at_ < lines_.size() ? lines_[at_].number : 0; }

  private:
    // Returns the next row or count line and steps past it. The reference stays valid because
    // lines_ is not changed after construction.
    const table_line& next(const char* what) {
        // Comment lines between rows are skipped; only the line after a count names columns.
        while (at_ < lines_.size() &&
               lines_[at_].text.substr(lines_[at_].text.find_first_not_of(" \t"), 1) == "#") {
            ++at_;
        }
        if (at_ >= lines_.size()) {
            throw raykite_error(source_ + ": ends before the " + what + " it announces");
        }
        return lines_[at_++];
    }

    std::vector<table_line> lines_;
    std::size_t at_ = 0;
    // Held by reference, so the source name must live as long as the reader.
    const std::string& source_;
};

// Gives the position of the first match, or -1 for a column that is not there.
int column_of(const std::vector<std::string>& names, const std::string& name) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace

sensor_table read_sensor_table(std::string_view text, const std::string& source) {
    table_reader reader(text, source);
    sensor_table table;
    const std::size_t sensors = reader.count("sensors");
    const std::vector<std::string> sensor_columns = reader.columns({"x", "y"});
    const int x = column_of(sensor_columns, "x");
    // When both z and y are named, z is taken as the elevation; with neither, the elevation
    // becomes 0 below.
    const int z = column_of(sensor_columns, "z") >= 0 ? column_of(sensor_columns, "z")
                                                       : column_of(sensor_columns, "y");
    if (x < 0) throw raykite_error(source + ": the sensors' columns name no x");
    std::size_t line = 0;
    for (std::size_t k = 0; k < sensors; ++k) {
        // The row has exactly as many values as there are column names, so the positions found
        // above are valid indexes into it.
        const std::vector<double> v = reader.row(sensor_columns.size(), "sensor", line);
        table.sensors.push_back({v[x], z >= 0 ? v[z] : 0.0});
    }
    const std::size_t data = reader.count("data");
    const std::vector<std::string> data_columns = reader.columns({"s", "g", "t", "err"});
    const int s = column_of(data_columns, "s"), g = column_of(data_columns, "g"),
              t = column_of(data_columns, "t"), err = column_of(data_columns, "err");
    if (s < 0 || g < 0 || t < 0) {
        throw raykite_error(source + ": the data's columns need s, g and t");
    }
    for (std::size_t k = 0; k < data; ++k) {
        const std::vector<double> v = reader.row(data_columns.size(), "datum", line);
        for (const int c : {s, g}) {
            // Tested while still a double, before the cast to int. With 3 sensors the numbers 1, 2
            // and 3 pass, and 0, 2.5 and 4 are refused.
            if (v[c] != std::floor(v[c]) || v[c] < 1.0 || v[c] > static_cast<double>(sensors)) {
                reader.refuse(line, "sensor number " + number_text(v[c]) + " is not one of the " +
                                        std::to_string(sensors) + " sensors");
            }
        }
        table.data.push_back({static_cast<int>(v[s]), static_cast<int>(v[g]), v[t],
                              err >= 0 ? v[err] : 0.0});
    }
    if (!reader.done()) reader.refuse(reader.line_at(), "more lines than the table announces");
    return table;
}

}  // namespace raykite
