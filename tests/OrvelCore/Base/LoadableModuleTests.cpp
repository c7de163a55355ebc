/*
 * Loads a small test module through LoadableModule and checks symbol lookup, sharing of a loaded
 * module, and the error for one that does not exist.
 */
#include "OrvelCore/Base/LoadableModule.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(LoadableModule, LoadsOnceAndFindsOnlyExportedEntryPoints) {
    const auto module = LoadableModule::shared("tavra-test-module.so");
    ASSERT_TRUE(module.has_value()) << module.error();
    const auto answer = (*module)->function<int()>("tavra_test_module_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // This is the mangled C++ name of a function inside the module; a lookup that finds nothing
    // gives null, not an error.
    EXPECT_EQ((*module)->symbol("_Z19hiddenFromTheLoaderv"), nullptr);
    EXPECT_EQ((*module)->symbol("no_such_entry"), nullptr);

    const auto again = LoadableModule::shared("tavra-test-module.so");
    ASSERT_TRUE(again.has_value());
    // Equal handles show that the second request got the module already loaded.
    EXPECT_EQ(*again, *module);
    EXPECT_EQ((*module)->path(), LoadableModule::directory() / "tavra-test-module.so");
}

TEST(LoadableModule, AMissingModuleIsAnErrorNamingIt) {
    const auto module = LoadableModule::shared("tavra-no-such-module.so");
    ASSERT_FALSE(module.has_value());
    EXPECT_NE(module.error().find("tavra-no-such-module.so"), std::string::npos) << module.error();
    // A failed load is not remembered as loaded.
    EXPECT_FALSE(LoadableModule::shared("tavra-no-such-module.so").has_value());
}

} // namespace
} // namespace orvel
