#pragma once
// The persistent key-value store of ints and strings: one SQLite file in the data folder.
//
// Every set is its own committed transaction in a write-ahead log synced to disk, so a value that was
// written is there after a crash, a kill or a restart; there is no explicit flush. A key holds one value:
// an int or a string, whichever was written last. Reading it as the other kind gives the default.
// Safe to use from any thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ms {

class KeyValueStore {
public:
    struct Entry {
        std::string key;
        std::variant<int, std::string> value;
    };

    KeyValueStore();
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Opens (creating if needed) the store file. When the file cannot be opened or is not a store, an
    // error is logged, the file is left alone and the store runs in memory for this run; returns false then.
    bool open(const std::filesystem::path& path);
    void close();
    // True once open() succeeded on a file (values persist); false when closed or in memory only.
    bool persistent() const;

    int getInt(std::string_view key, int defaultValue = 0) const;
    std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
    // Return false when the value could not be stored (logged).
    bool setInt(std::string_view key, int value);
    bool setString(std::string_view key, std::string_view value);
    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();
    std::vector<std::string> keys() const;  // sorted
    std::vector<Entry> entries() const;     // sorted by key

    // While one lives, every write (from any thread) joins one transaction, committed — and synced once —
    // when the last Batch ends: many writes in one go cost one disk sync instead of one each. Reads see
    // the writes at once. Batches nest; a crash before the end loses the batch's writes, not earlier ones.
    class Batch {
    public:
        explicit Batch(KeyValueStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        KeyValueStore& store_;
    };

private:
    struct Db;
    void beginBatch();
    void endBatch();
    int batchDepth_ = 0;  // guarded by mutex_
    mutable std::mutex mutex_;
    std::unique_ptr<Db> db_;
};

// The process-wide store at dataDir()/"store.sqlite", opened on first use.
KeyValueStore& store();
// Closes the process-wide store; the next store() opens it again (tests: after changing the data folder).
void resetStore();

}  // namespace ms
