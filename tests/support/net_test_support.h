#pragma once
// Helpers for the web, settings and SDK simulation tests: a private data folder per test, and waiting
// (with a generous deadline) for something another thread does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "io/files.h"
#include "engine/log.h"
#include "io/settings.h"
#include "support/test_folder.h"

namespace ms::test {

class TempDataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestFolder();
        ms::setDataDir(dir_);
        ms::settings::setOverride(nullptr);
        ms::log::clear();
    }
    void TearDown() override {
        ms::settings::setOverride(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

    std::filesystem::path dir_;
};

// Polls until `done` holds; false if it still does not after `max` (a hang, not a slow machine).
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds max = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + max;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ms::test
