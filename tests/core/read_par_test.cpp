/*
 * Feeds typed lines to read_par_r4 and read_par_i4 through std::cin and checks both the value left
 * behind and the text shown. The argument carries the proposal in and the answer out: a blank line
 * keeps it, a refused line brings the prompt again, and the end of input raises raykite_error. A
 * console object must exist before the reader is called and must be gone before the next one is
 * made.
 */
#include "core/read_par.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// Standard input replaced by `typed` for the life of the object; the terminal captured.
class console {
  public:
    // input_ is declared before old_, so the buffer is already built when std::cin is pointed at
    // it. rdbuf returns the former buffer, kept for the destructor, and clears the stream's state,
    // so an end of input met in an earlier console does not carry over.
    explicit console(const std::string& typed) : input_(typed), old_(std::cin.rdbuf(&input_)) {
        ::testing::internal::CaptureStdout();
    }
    // std::cin gets its own buffer back before input_ is destroyed. A capture that shown() has not
    // ended is ended here, because gtest allows only one stdout capture at a time.
    ~console() {
        std::cin.rdbuf(old_);
        if (!taken_) ::testing::internal::GetCapturedStdout();
    }
    // Ends the capture, so it can be called once per console, after the reader has returned.
    std::string shown() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

  private:
    std::stringbuf input_;
    std::streambuf* old_;
    bool taken_ = false;
};

TEST(ReadParR4, AnswersAndProposals) {
    struct row {
        std::string typed;
        float proposal, expected;
    };
    const std::vector<row> rows = {
        {"3\n", 1.5f, 3.0f},     {"3.5\n", 1.5f, 3.5f},   {"-1\n", 1.5f, -1.0f},
        {"1e2\n", 1.5f, 100.0f}, {" 2.5 \n", 1.5f, 2.5f}, {"+2.5\n", 0.0f, 2.5f},
        {"\n", 1.5f, 1.5f},      {"   \n", 4.0f, 4.0f},   {"0.1\r\n", 1.5f, 0.1f},
        {"7", 1.5f, 7.0f},  // last line without a line end
        {".5\n", 1.5f, 0.5f},
    };
    for (const row& r : rows) {
        float value = r.proposal;
        console terminal(r.typed);
        read_par_r4("VPTOP (KM/SEC) ?", value);
        EXPECT_EQ(value, r.expected) << '"' << r.typed << '"';
    }
}

TEST(ReadParR4, ShowsPromptWithProposalOnOneLine) {
    float value = 1.5f;
    console terminal("\n");
    read_par_r4("VPTOP (KM/SEC) ?", value);
    EXPECT_EQ(terminal.shown(), " VPTOP (KM/SEC) ? [1.5]\n");
}

TEST(ReadParR4, MalformedAnswersAreRefusedAndAskedAgain) {
    // "1e99" is well formed but beyond a float's range, and "2 3" is two numbers. The repeated
    // prompt still proposes 1.5, so a refused line leaves the value alone.
    for (const std::string bad : {"abc", "3.5x", "1.2.3", "2 3", "nan", "inf", "1e99", "+-2"}) {
        float value = 1.5f;
        console terminal(bad + "\n4.25\n");
        read_par_r4("VPTOP (KM/SEC) ?", value);
        EXPECT_EQ(value, 4.25f) << bad;
        EXPECT_EQ(terminal.shown(), " VPTOP (KM/SEC) ? [1.5]\n NOT A NUMBER, TRY AGAIN: " + bad +
                                        "\n VPTOP (KM/SEC) ? [1.5]\n");
    }
}

TEST(ReadParI4, AnswersProposalsAndRefusals) {
    struct row {
        std::string typed;
        int proposal, expected;
        int refusals;
    };
    // "1e2" is refused here although its value is whole, and 99999999999 does not fit a 32-bit
    // int.
    const std::vector<row> rows = {
        {"3\n", 2, 3, 0},         {"-1\n", 2, -1, 0},
        {" 12 \n", 2, 12, 0},     {"\n", 2, 2, 0},
        {"+7\n", 2, 7, 0},        {"3.5\n1\n", 2, 1, 1},
        {"x\n1e2\n0\n", 3, 0, 2}, {"99999999999\n5\n", 3, 5, 1},
    };
    for (const row& r : rows) {
        int value = r.proposal;
        console terminal(r.typed);
        read_par_i4("0-DEPTH,1-TWTT(P-WAVE),2-LAYER THICKNESS", value);
        EXPECT_EQ(value, r.expected) << r.typed;
        const std::string shown = terminal.shown();
        std::size_t refusals = 0;
        for (auto at = shown.find("NOT A WHOLE NUMBER"); at != std::string::npos;
             at = shown.find("NOT A WHOLE NUMBER", at + 1)) {
            ++refusals;
        }
        EXPECT_EQ(refusals, static_cast<std::size_t>(r.refusals)) << shown;
        EXPECT_EQ(shown.substr(0, shown.find('\n')),
                  " 0-DEPTH,1-TWTT(P-WAVE),2-LAYER THICKNESS [" + std::to_string(r.proposal) + "]");
    }
}

TEST(ReadPar, PromptKeepsLeadingBlankAndDropsPadding) {
    int value = 3;
    console terminal("\n");
    read_par_i4(" IOP TO DEFINE DENSITIES ?      ", value);
    // Of the two blanks in front, one is the reader's own and one the prompt's.
    EXPECT_EQ(terminal.shown(), "  IOP TO DEFINE DENSITIES ? [3]\n");
}

TEST(ReadPar, EndOfInputStopsNamingThePrompt) {
    float real = 1.5f;
    int whole = 1;
    {
        // The inner blocks end the first console's capture before the second starts.
        console terminal("");
        try {
            read_par_r4("VPBOTTOM (KM/SEC) ?", real);
            ADD_FAILURE() << "no error at the end of input";
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find("VPBOTTOM (KM/SEC) ?"), std::string::npos);
        }
    }
    {
        console terminal("oops\n");  // refused, then the input ends
        EXPECT_THROW(read_par_i4("1- WRITE MODEL IN FILE, 0- NO", whole), raykite_error);
    }
    EXPECT_EQ(real, 1.5f);
    EXPECT_EQ(whole, 1);
}

}  // namespace
}  // namespace raykite
