// A recorded gather as segyio reads it: the geometry of every trace, and its samples on
// demand.
#pragma once

#include <string>
#include <vector>

struct segy_file_handle;

namespace raykite {

struct gather_trace {
    int index = 0;          // position in the file, from 0
    double offset_m = 0.0;  // signed source-receiver offset, scalar applied
    double delay_s = 0.0;   // time of the first sample
};

struct gather_layout {
    int samples = 0;       // per trace
    int interval_us = 0;   // sample interval, microseconds
    int format = 0;        // SEG-Y sample format code
    long first_trace = 0;  // byte position of the first trace header
    int trace_bytes = 0;   // samples of one trace, bytes
    std::vector<gather_trace> traces;
};

// An open SEG-Y or Seismic Unix file, closed when it goes.
class gather_file {
  public:
    gather_file(const std::string& path, bool seismic_unix);
    ~gather_file();
    gather_file(const gather_file&) = delete;
    gather_file& operator=(const gather_file&) = delete;

    const gather_layout& layout() const { return layout_; }
    // The samples of the trace at `index`, as floats.
    void read_samples(int index, std::vector<float>& samples) const;

  private:
    std::string path_;
    segy_file_handle* file_ = nullptr;
    gather_layout layout_;
};

}  // namespace raykite
