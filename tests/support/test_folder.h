#pragma once
// A folder of the current test's own under the system's temporary folder, named after the test and the
// process, emptied and made anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ms::test {

inline std::filesystem::path freshTestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid());
    for (auto& c : name)
        if (c == '/' || c == '<' || c == '>' || c == ' ') c = '_';
    const auto dir = std::filesystem::temp_directory_path() / "mechshift-tests" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace ms::test
