// Automatic first-break picking. On each trace an STA/LTA detector finds the onset (the first
// sample whose ratio of the energy in a short window ahead to that in a long window behind
// reaches both a least ratio and a share of the trace's largest ratio in the search window),
// and the Akaike information criterion refines it to the sample where the trace best splits
// into two stationary parts. Over a gather, passes follow in which each trace is picked again
// only near the median of its neighbours' picks (by offset), which removes the picks a burst
// of noise or a strong later phase drew away; the trace nearest the shot on a side, where
// the first arrivals bend away from the farther traces' line, keeps a pick far from it. An
// emergent first break starts with a small deflection well before the energy the detector
// and AIC respond to; the onset is moved back to the first deflection that stands
// persistently out of the noise just before it (the noise's level and trend measured ahead
// of the search). Near a hammer shot over ground slower
// than sound, the sound of the blow arrives first: an onset found with it is replaced by one
// that stands out of the sound's energy after it, where there is one, and a pick behind the
// sound goes on to the swing that outgrows the sound's ringing. Last, on each side of
// the shot, the picks move so that neighbouring traces' waveforms around them line up (the
// least-squares fit of the lags of best correlation, each pick held near where it was), and
// then to within a sample or so of the first-arrival curve of a layered Earth fitted to them
// (a few straight pieces, each faster than the one before, through the shot, by least
// absolute deviations), which brings back the picks a trace's own waveform drew astray. The
// strength of the onset (its STA/LTA ratio) becomes an uncertainty, widened by how far the
// curve moved the pick. Times are seconds from the shot.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace raykite {

struct picker_settings {
    double sta_s = 0.0;             // the short window, ahead of the sample
    double lta_s = 0.0;             // the long window, behind it
    double least_ratio = 0.0;       // an onset's STA/LTA ratio is at least this
    double share_of_largest = 0.0;  // and at least this share of the largest in the window
    double aic_before_s = 0.0;      // the AIC refinement looks this far before the detection
    double aic_after_s = 0.0;       // and this far after the end of its short window
    double min_uncertainty_s = 0.0;  // given to the strongest onsets
    double max_uncertainty_s = 0.0;  // given to an onset of the least ratio
    double neighbour_window_s = 0.0;  // half-width of the window around the neighbours' median
    int neighbours = 0;               // on each side
    int passes = 0;                   // of picking again near the neighbours; 0 for none
    // The trace nearest the shot on its side keeps its pick where that lies further than this
    // from its neighbours' line (0: it never does).
    double nearest_apart_s = 0.0;
    double blind_span_s = 0.0;  // blind picking looks this long after the shot; 0: to the end
    // The move back to the first deflection: at most this far before the AIC's onset (0: no
    // move), to a deflection of at least `deflection_sigmas` noise RMS that keeps its sign
    // and half that size for `deflection_hold_s`; the noise is measured over `noise_s`
    // ending `noise_gap_s` before the earliest place the move may reach.
    double deflection_back_s = 0.0;
    double deflection_sigmas = 0.0;
    double deflection_hold_s = 0.0;
    double noise_s = 0.0;
    double noise_gap_s = 0.0;
    // The sound of the source through the air (0: not looked for): no onset is taken from
    // `air_before_s` before to `air_after_s` after its arrival at this speed, and after it the
    // sound's energy counts as noise.
    double air_speed_mps = 0.0;
    double air_before_s = 0.0;
    double air_after_s = 0.0;
    // The sound rings on for some milliseconds after that window: a pick at or after the
    // sound's arrival moves, within `ring_search_s`, to the start of the first swing beyond
    // `ring_factor` times the sound's largest in its window (0: it stays).
    double ring_factor = 0.0;
    double ring_search_s = 0.0;
    // The last step over a gather (0 neighbours: none): on each side of the shot, picks move by
    // up to `align_shift_s` so that the waveforms from `align_before_s` before to
    // `align_after_s` after them line up with those of the next `align_neighbours` traces,
    // each pick held to where it was with the weight `align_pull` (against a weight of the
    // correlation, at most 1, per neighbour).
    double align_before_s = 0.0;
    double align_after_s = 0.0;
    double align_shift_s = 0.0;
    double align_pull = 0.0;
    int align_neighbours = 0;
    // Then (0 segments: not): on each side, the first-arrival curve of a layered Earth, up
    // to `curve_segments` straight pieces through the shot, is fitted to the picks, and each
    // pick moves to within `curve_keep_s` of it (or half the curve's step to the next trace,
    // where that is more).
    int curve_segments = 0;
    double curve_keep_s = 0.0;
};

// Hammer or weight-drop records over tens of metres (sampled at a fraction of a millisecond).
picker_settings shallow_picker_settings();
// Airgun or explosive records over tens to hundreds of kilometres (sampled at a few ms).
picker_settings crustal_picker_settings();

// The settings for picking within `half_s` of a predicted time: the long window no longer
// than the search window, so that the energy of an earlier, stronger arrival behind it does
// not hide a weak later phase.
picker_settings guided_settings(picker_settings settings, double half_s);

struct search_window {
    double from_s = 0.0;
    double to_s = 0.0;
};

struct onset {
    double t_s = 0.0;
    double uncertainty_s = 0.0;
    double ratio = 0.0;  // STA/LTA at the detection
};

// Where blind picking looks on a trace of `duration_s` from `start_s`: from just before the
// shot (half a short window: the short window ahead reaches an onset at the shot from there,
// and the move back to a first deflection goes no earlier) to the settings' span or the end
// of the trace.
search_window blind_window(double start_s, double duration_s, const picker_settings& settings);

struct picker_trace {
    std::span<const float> samples;
    double start_s = 0.0;   // time of the first sample from the shot
    double offset_m = 0.0;  // orders the neighbours; the air wave arrives at its distance
    search_window window;   // where the onset is looked for
};

// The onset of one trace inside `window` (clipped to the trace), or nothing for a trace
// without energy there.
std::optional<onset> pick_trace(const picker_trace& trace, double interval_s,
                                const picker_settings& settings);

// The onsets of a gather's traces, one per trace in the order given; every trace keeps to
// its own window in every pass.
std::vector<std::optional<onset>> pick_gather(std::span<const picker_trace> traces,
                                              double interval_s,
                                              const picker_settings& settings);

}  // namespace raykite
