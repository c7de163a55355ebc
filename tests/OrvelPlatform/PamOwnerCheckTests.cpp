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

    // A prompt that answers with `answer` (std::nullopt: the user cancels) and records each request.
    PasswordPrompt answering(std::optional<std::string> answer) {
        return [this, answer](const PasswordRequest& request) -> std::optional<Password> {
            requests.push_back(request);
            if (!answer) {
                return std::nullopt;
            }
            return Password(*answer);
        };
    }

    std::vector<PasswordRequest> requests;

private:
    fs::path folder_;
    std::optional<test::ScopedEnv> passdb_;
};

TEST_F(PamOwnerCheckTest, TheOwnersPasswordPassesAndOthersFail) {
    const std::string user = userName();
    ASSERT_FALSE(user.empty());
    writePasswords(user + ":" + std::string(rightPassword) + ":tavra\n");

    struct Case {
        std::optional<std::string> answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {std::string(rightPassword), Outcome::success},
        {"wrong", Outcome::failure},
        {std::string(rightPassword) + " ", Outcome::failure},
        {"", Outcome::failure},
        {std::nullopt, Outcome::cancelled},
    };
    for (const Case& c : cases) {
        requests.clear();
        PamOwnerCheck check(answering(c.answer));
        const OwnerCheck::Result result = check.authenticate("paste a locked item");
        const std::string label = c.answer ? "'" + *c.answer + "'" : "cancel";
        EXPECT_EQ(rawValue(result.outcome), rawValue(c.outcome)) << label << ": " << result.errorText;
        EXPECT_EQ(result.errorText.empty(), c.outcome == Outcome::success) << label;
        ASSERT_EQ(requests.size(), 1u) << label;
        EXPECT_EQ(requests[0].reason, "paste a locked item");
        EXPECT_EQ(requests[0].userName, user);
        EXPECT_FALSE(requests[0].echo);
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
        EXPECT_EQ(rawValue(check.authenticate("unlock your locked items").outcome), rawValue(c.outcome))
            << c.passdb;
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
