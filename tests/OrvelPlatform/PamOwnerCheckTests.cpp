// The real PAM path: libpam_wrapper (preloaded through the test's environment)
// serves the "tavra" service from the build tree, where pam_matrix checks passwords
// against the file named by PAM_MATRIX_PASSWD.
#include "OrvelPlatform/Auth/PamOwnerCheck.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Outcome = OwnerCheck::Outcome;

constexpr std::string_view rightPassword = "c0rrect horse · battery";

std::string userName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "";
}

class PamOwnerCheckTest : public testing::Test {
protected:
    void SetUp() override {
        const char* wrapped = std::getenv("PAM_WRAPPER");
        if (!wrapped || std::string_view(wrapped) != "1") {
            GTEST_SKIP() << "needs libpam_wrapper (run through ctest)";
        }
        std::random_device random;
        folder_ = fs::temp_directory_path() /
                  ("tavra-pam-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // pam_matrix lines: user:password:service
    void writePasswords(const std::string& lines) {
        const fs::path file = folder_ / "passdb";
        std::ofstream(file) << lines;
        passdb_.emplace("PAM_MATRIX_PASSWD", file.string());
    }

    // A prompt that gives these answers in turn (std::nullopt: the user cancels), then cancels,
    // and records each request.
    PasswordPrompt answering(std::vector<std::optional<std::string>> answers) {
        return [this, answers](const PasswordRequest& request) -> std::optional<Password> {
            requests.push_back(request);
            if (requests.size() > answers.size() || !answers[requests.size() - 1]) {
                return std::nullopt;
            }
            return Password(*answers[requests.size() - 1]);
        };
    }
    PasswordPrompt answering(std::optional<std::string> answer) {
        return answering(std::vector<std::optional<std::string>>{std::move(answer)});
    }
    PromptClosed recordingClosed() {
        return [this](std::uint64_t check) { closed.push_back(check); };
    }

    std::vector<PasswordRequest> requests;
    std::vector<std::uint64_t> closed;

private:
    fs::path folder_;
    std::optional<test::ScopedEnv> passdb_;
};

// A wrong password is not the end: the prompt is asked again, saying so, until the right one
// comes or the user cancels; the prompt hears once that the check is over.
TEST_F(PamOwnerCheckTest, TheOwnersPasswordPassesAndAWrongOneIsAskedForAgain) {
    const std::string user = userName();
    ASSERT_FALSE(user.empty());
    writePasswords(user + ":" + std::string(rightPassword) + ":tavra\n");
    const std::string right(rightPassword);

    struct Case {
        std::vector<std::optional<std::string>> answers; // then the prompt cancels
        Outcome outcome;
        std::size_t questions;
    };
    const Case cases[] = {
        {{right}, Outcome::success, 1},
        {{"wrong", right}, Outcome::success, 2},
        {{"wrong", right + " ", right}, Outcome::success, 3},
        {{"wrong"}, Outcome::cancelled, 2},
        {{std::nullopt}, Outcome::cancelled, 1},
    };
    for (const Case& c : cases) {
        requests.clear();
        closed.clear();
        PamOwnerCheck check(answering(c.answers), recordingClosed());
        const OwnerCheck::Result result = check.authenticate("paste a locked item");
        const std::string label = std::to_string(c.answers.size()) + " answers";
        EXPECT_EQ(rawValue(result.outcome), rawValue(c.outcome)) << label << ": " << result.errorText;
        EXPECT_EQ(result.errorText.empty(), c.outcome == Outcome::success) << label;
        ASSERT_EQ(requests.size(), c.questions) << label;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].reason, "paste a locked item");
            EXPECT_EQ(requests[i].userName, user);
            EXPECT_FALSE(requests[i].echo);
            EXPECT_EQ(requests[i].check, requests[0].check) << "one check, one prompt";
            EXPECT_EQ(requests[i].failure, i == 0 ? "" : PamOwnerCheck::wrongPasswordText) << label << " #" << i;
        }
        EXPECT_EQ(closed, std::vector<std::uint64_t>{requests[0].check}) << label;
    }
}

TEST_F(PamOwnerCheckTest, OnlyTheCurrentUserAndTheTavraServiceCount) {
    const std::string user = userName();
    struct Case {
        std::string passdb;
        Outcome outcome;
    };
    const Case cases[] = {
        // The password of another account proves nothing.
        {"someone-else:" + std::string(rightPassword) + ":tavra\n", Outcome::failure},
        // Right password, but the account may not use this service.
        {user + ":" + std::string(rightPassword) + ":sshd\n", Outcome::failure},
    };
    for (const Case& c : cases) {
        writePasswords(c.passdb);
        PamOwnerCheck check(answering(std::string(rightPassword)));
        // Refused, whether PAM ends the check or asks again and the user gives up.
        const Outcome outcome = check.authenticate("unlock your locked items").outcome;
        EXPECT_TRUE(outcome == c.outcome || outcome == Outcome::cancelled) << c.passdb << ": " << rawValue(outcome);
    }
}

TEST_F(PamOwnerCheckTest, ABrokenPromptOrPamSetupIsReportedNotPassed) {
    const std::string user = userName();
    writePasswords(user + ":" + std::string(rightPassword) + ":tavra\n");
    PamOwnerCheck throwing(
        [](const PasswordRequest&) -> std::optional<Password> { throw std::runtime_error("dialog gone"); });
    const auto thrown = throwing.authenticate("copy a locked item");
    EXPECT_EQ(rawValue(thrown.outcome), rawValue(Outcome::failure));
    EXPECT_FALSE(thrown.errorText.empty());

    // No password database: pam_matrix cannot check anything.
    const test::ScopedEnv noDatabase("PAM_MATRIX_PASSWD", std::nullopt);
    PamOwnerCheck check(answering(std::string(rightPassword)));
    const auto result = check.authenticate("copy a locked item");
    EXPECT_EQ(rawValue(result.outcome), rawValue(Outcome::unavailable)) << result.errorText;
    EXPECT_FALSE(result.errorText.empty());
}

} // namespace
} // namespace orvel
