// A raykite-web server on a scratch project: its own page folder, an exchange directory
// with the files a command is posted through, and a live state written as raykite writes
// it. The server listens on an ephemeral port of 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "state/live_state.h"
#include "tests/common/scratch_directory.h"
#include "tests/web/support/raw_http.h"
#include "web/web_server.h"

namespace raykite::testing {

// A model of three layers with a panel-less, picks-less state around it.
live_state example_state(long sequence);

class web_fixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The state replaced whole, as raykite replaces it.
    void write_state(const live_state& state);
    // The example state as a raykite running in this project writes it (the test's own
    // process standing for raykite).
    live_state running_state(long sequence) const;
    std::string exchange_line(const std::string& name) const;
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    std::string token() const { return server->token(); }

    scratch_directory scratch;
    std::string project, exchange, page;
    web::transport_limits limits;  // a test's own, set before SetUp
    std::unique_ptr<web::web_server> server;
    std::thread serving;
};

}  // namespace raykite::testing
