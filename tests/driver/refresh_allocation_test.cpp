// A refresh allocates nothing: the sweep, the gathering, the gray image, the curves and the
// model panel work in the buffers sized at start. Every allocation of this test program is
// counted by replacing operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "driver/canvas.h"
#include "driver/refresh.h"
#include "driver/run_state.h"

namespace {

// The number of allocations of this test program so far. operator new can only be
// replaced for the whole program, so the count it keeps lives as long as the program.
std::atomic<long>& allocations() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace

void* operator new(std::size_t size) {
    allocations().fetch_add(1);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace raykite {
namespace {

// Takes every call and keeps nothing, so that only the program's own allocations count.
class null_canvas final : public canvas {
  public:
    void pgbegin(int, const char*, int, int) override {}
    void pgpaper(float, float) override {}
    void pgask(bool) override {}
    void pgpage() override {}
    void pgvport(float, float, float, float) override {}
    void pgsch(float) override {}
    void pgwindow(float, float, float, float) override {}
    void pgbox(const char*, float, int, const char*, float, int) override {}
    void pglabel(const char*, const char*, const char*) override {}
    void pggray(std::span<const float>, int, int, int, int, int, int, float, float,
                const std::array<float, 6>&) override {}
    void pgsci(int) override {}
    void pgline(int, std::span<const float>, std::span<const float>) override {}
    void pgpoint(int, std::span<const float>, std::span<const float>, int) override {}
    void pgend() override {}
};

TEST(RefreshAllocation, ARefreshAndARedrawAllocateNothing) {
    auto state = std::make_unique<run_state>();
    layer_model& m = state->model;
    m.nl = 3;
    const float layers[3][3] = {{1.5f, 1.5f, 1.0f}, {2.0f, 3.0f, 2.0f}, {4.0f, 6.0f, 10.0f}};
    for (int i = 1; i <= 3; ++i) {
        m.vt[i] = layers[i - 1][0];
        m.vb[i] = layers[i - 1][1];
        m.dz[i] = layers[i - 1][2];
    }
    m.vt[4] = -1.0f;
    state->session.current_layer = 3;
    state->view.xmax = 10.0f;
    state->view.tmin = -1.0f;
    state->view.tmax = 5.0f;
    state->view.slowness = 0.125f;
    state->session.traces_wanted = true;
    state->panel.ntr = 2;
    state->panel.ns = 3;
    state->view.clip = 1.0f;
    null_canvas plot;

    const long before = allocations().load();
    refresh_step(*state, plot);
    redraw_step(*state, plot);
    const long after = allocations().load();
    EXPECT_GT(state->rays.npts, 0);
    EXPECT_EQ(after - before, 0);
}

}  // namespace
}  // namespace raykite
