// A recorded gather as segyio reads it: the geometry of every trace, and its samples on
// demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gather/seg2_file.h"
#include "gather/station_geometry.h"

struct segy_file_handle;

namespace raykite {

struct gather_trace {
    int index = 0;          // position in the file, from 0
    double offset_m = 0.0;  // signed source-receiver offset, scalar applied
    double delay_s = 0.0;   // time of the first sample
    int shot_station = 0;   // SEG-2: the stations the trace was placed by
    int receiver_station = 0;
};

struct gather_layout {
    int samples = 0;       // per trace
    int interval_us = 0;   // sample interval, microseconds
    int format = 0;        // SEG-Y sample format code (SEG-2: 5, the samples as floats)
    bool seg2 = false;     // a SEG-2 record, held in memory
    long first_trace = 0;  // byte position of the first trace header
    int trace_bytes = 0;   // samples of one trace, bytes
    std::vector<gather_trace> traces;
};

// How a SEG-2 record's traces are placed: geometry files by station number (or, without
// them, the locations in its descriptor strings) and the record's corrections.
struct seg2_placing {
    std::optional<station_table> shots;
    std::optional<station_table> receivers;
    record_corrections corrections;
};

// An open SEG-Y or Seismic Unix file, closed when it goes, or a SEG-2 record (told by its
// content, whatever `seismic_unix` says) read whole and placed by `placing`.
class gather_file {
  public:
    gather_file(const std::string& path, bool seismic_unix, const seg2_placing& placing = {});
    ~gather_file();
    gather_file(const gather_file&) = delete;
    gather_file& operator=(const gather_file&) = delete;

    const gather_layout& layout() const { return layout_; }
    const std::string& path() const { return path_; }
    // The samples of the trace at `index`, as floats.
    void read_samples(int index, std::vector<float>& samples) const;

  private:
    std::string path_;
    segy_file_handle* file_ = nullptr;
    gather_layout layout_;
    std::optional<seg2_gather> seg2_;

    void take_seg2(const seg2_placing& placing);
};

}  // namespace raykite
