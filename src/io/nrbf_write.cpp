/*
 * Encodes a tree of class descriptions into a record stream. A ClassBuilder collects members in
 * call order, each reduced to raw bits, text, encoded array bytes or a nested builder. write()
 * gives the root to a Writer, which works through a queue: nested objects and primitive arrays
 * appear in their owner as references and follow later as records of their own, while primitives
 * and strings are written in place. Ids are handed out as the stream is produced, so the order of
 * the steps decides the numbers in the output.
 */
#include "io/nrbf.h"
#include "io/nrbf_detail.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>

namespace ms::nrbf {

using detail::primitiveSize;
using detail::rt;

// ------------------------------------------------------------------------------------------ encoding

namespace {

// Append-only buffer that writes integers low byte first whatever the host's byte order, matching
// what Parser reads.
class Bytes {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    // Emits the low size bytes of v and ignores the rest: 300 with size 2 gives 2C 01.
    void le(std::uint64_t v, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v), 4); }
    // Length-prefixed string: the byte length in 7-bit groups, low group first, high bit = more follow.
    void lps(std::string_view s) {
        auto n = static_cast<std::uint32_t>(s.size());
        // The test comes last so that an empty string still gets its single 0 byte. For 300 the
        // first group is 0x2C with 2 left over, giving AC, and then 02.
        do {
            std::uint8_t group = n & 0x7f;
            n >>= 7;
            u8(n ? group | 0x80 : group);
        } while (n);
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void raw(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // Moves the buffer out, so it has to be the last call on the object.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::string libraryFullName(std::string_view name) {
    return std::string(name) + ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
}

ClassBuilder::ClassBuilder(std::string className, std::string libraryName)
    : className_(std::move(className)), libraryName_(std::move(libraryName)) {}

// The order of calls is the order in the stream, and it is part of the key by which instances
// share metadata.
ClassBuilder& ClassBuilder::add(Member m) {
    members_.push_back(std::move(m));
    return *this;
}

ClassBuilder::Member ClassBuilder::member(std::string name, BinaryType type, PrimitiveType primitive) {
    Member m;
    m.name = std::move(name);
    m.type = type;
    m.primitive = primitive;
    return m;
}

// bits holds the raw pattern of the value. The Writer emits only as many low bytes as the type's
// size.
ClassBuilder& ClassBuilder::primitive(std::string name, PrimitiveType type, std::uint64_t bits) {
    Member m = member(std::move(name), BinaryType::Primitive, type);
    m.bits = bits;
    return add(std::move(m));
}

ClassBuilder& ClassBuilder::boolean(std::string name, bool value) {
    return primitive(std::move(name), PrimitiveType::Boolean, value ? 1 : 0);
}

ClassBuilder& ClassBuilder::int32(std::string name, std::int32_t value) {
    // The cast to uint32 stops sign extension: -1 is held as 0xFFFFFFFF, exactly the four bytes
    // written.
    return primitive(std::move(name), PrimitiveType::Int32, static_cast<std::uint32_t>(value));
}

ClassBuilder& ClassBuilder::int64(std::string name, std::int64_t value) {
    return primitive(std::move(name), PrimitiveType::Int64, static_cast<std::uint64_t>(value));
}

ClassBuilder& ClassBuilder::single(std::string name, float value) {
    return primitive(std::move(name), PrimitiveType::Single, std::bit_cast<std::uint32_t>(value));
}

ClassBuilder& ClassBuilder::float64(std::string name, double value) {
    return primitive(std::move(name), PrimitiveType::Double, std::bit_cast<std::uint64_t>(value));
}

// nullopt is written as a null record, whereas an empty text is still a string record with length
// 0.
ClassBuilder& ClassBuilder::string(std::string name, std::optional<std::string> value) {
    Member m = member(std::move(name), BinaryType::String);
    m.text = std::move(value);
    return add(std::move(m));
}

// encoded must hold exactly length elements in the little-endian form of type, because the count
// and the bytes are written as given.
ClassBuilder& ClassBuilder::primitiveArray(std::string name, PrimitiveType type, std::size_t length,
                                           std::vector<std::uint8_t> encoded) {
    Member m = member(std::move(name), BinaryType::PrimitiveArray, type);
    m.arrayLength = static_cast<std::int32_t>(length);
    m.arrayBytes = std::move(encoded);
    return add(std::move(m));
}

ClassBuilder& ClassBuilder::boolArray(std::string name, const std::vector<bool>& values) {
    // Expands the packed vector<bool> to one byte of 0 or 1 per element.
    std::vector<std::uint8_t> encoded(values.begin(), values.end());
    return primitiveArray(std::move(name), PrimitiveType::Boolean, values.size(), std::move(encoded));
}

// Encodes four bytes per element: 1 and -1 become 01 00 00 00 FF FF FF FF.
ClassBuilder& ClassBuilder::int32Array(std::string name, std::span<const std::int32_t> values) {
    Bytes b;
    for (std::int32_t v : values) b.i32(v);
    return primitiveArray(std::move(name), PrimitiveType::Int32, values.size(), b.take());
}

ClassBuilder& ClassBuilder::singleArray(std::string name, std::span<const float> values) {
    Bytes b;
    for (float v : values) b.le(std::bit_cast<std::uint32_t>(v), 4);
    return primitiveArray(std::move(name), PrimitiveType::Single, values.size(), b.take());
}

ClassBuilder& ClassBuilder::object(std::string name, ClassBuilder value) {
    Member m = member(std::move(name), BinaryType::Class);
    // The names must be copied before value is moved from below. They are repeated in the member
    // because the owner's type information states them.
    m.className = value.className_;
    m.libraryName = value.libraryName_;
    // Shared and const, so copies of the outer builder refer to the same nested description.
    m.object = std::make_shared<const ClassBuilder>(std::move(value));
    return add(std::move(m));
}

// Leaves object empty, which the Writer turns into a null. The class and library names are still
// needed for the declared member type.
ClassBuilder& ClassBuilder::nullObject(std::string name, std::string className, std::string libraryName) {
    Member m = member(std::move(name), BinaryType::Class);
    m.className = std::move(className);
    m.libraryName = std::move(libraryName);
    return add(std::move(m));
}

// Writes in the standard formatter's order: the root first, then every referenced object in the order
// its reference was written. Ids come from one counter shared by objects and libraries.
class Writer {
public:
    std::vector<std::uint8_t> run(const ClassBuilder& root) {
        out_.u8(rt(RecordType::SerializedStreamHeader));
        out_.i32(1);   // root id
        out_.i32(-1);  // header id
        out_.i32(1);   // major version
        out_.i32(0);   // minor version
        // The first id taken from the counter is 1, which has to match the root id written in the
        // header above.
        pending_.push_back({&root, nullptr, nextId_++});
        while (!pending_.empty()) {
            // Copied before pop_front() destroys the entry; writing it may also add new entries to
            // the queue.
            Pending p = pending_.front();
            pending_.pop_front();
            if (p.cls)
                writeClass(*p.cls, p.id);
            else
                writeArray(*p.array, p.id);
        }
        out_.u8(rt(RecordType::MessageEnd));
        return out_.take();
    }

private:
    using Member = ClassBuilder::Member;
    // Exactly one of cls and array is set. Both point into the builder tree without owning it, so
    // the root must stay unchanged while run() works. The id is fixed when the reference is
    // written, not when the entry is taken out.
    struct Pending {
        const ClassBuilder* cls;
        const Member* array;
        std::int32_t id;
    };

    // Emits the library record on first use and only looks the id up afterwards. Because it may
    // write, it must not be called in the middle of another record.
    std::int32_t library(const std::string& name) {
        auto [it, isNew] = libraries_.try_emplace(name, 0);
        if (isNew) {
            it->second = nextId_++;
            out_.u8(rt(RecordType::BinaryLibrary));
            out_.i32(it->second);
            out_.lps(name);
        }
        return it->second;
    }

    // Instances after the first of a class (same library, name and members) only point at its metadata.
    static std::string metadataKey(const ClassBuilder& c) {
        // The zero bytes separate the names, so "ab" with "c" and "a" with "bc" give different
        // keys.
        std::string key = c.libraryName_ + '\0' + c.className_;
        for (const Member& m : c.members_) {
            key += '\0' + m.name + '\0' + static_cast<char>(m.type) + static_cast<char>(m.primitive);
            key += m.className + '\0' + m.libraryName;
        }
        return key;
    }

    void writeClass(const ClassBuilder& c, std::int32_t id) {
        // Libraries come first, both because their records cannot interrupt the class record and
        // because the reader must know an id before a class uses it.
        std::int32_t lib = library(c.libraryName_);
        // Runs parallel to the members, with 0 as filler for those that are not classes.
        std::vector<std::int32_t> memberLibs;
        for (const Member& m : c.members_)
            memberLibs.push_back(m.type == BinaryType::Class ? library(m.libraryName) : 0);

        // Maps the layout to the id of its first instance. Later instances write that id in place
        // of names and types.
        auto [meta, isNew] = metadata_.try_emplace(metadataKey(c), id);
        if (!isNew) {
            out_.u8(rt(RecordType::ClassWithId));
            out_.i32(id);
            out_.i32(meta->second);
        } else {
            out_.u8(rt(RecordType::ClassWithMembersAndTypes));
            out_.i32(id);
            out_.lps(c.className_);
            out_.i32(static_cast<std::int32_t>(c.members_.size()));
            for (const Member& m : c.members_) out_.lps(m.name);
            // All type bytes first, then the additional infos of those that carry one.
            for (const Member& m : c.members_) out_.u8(static_cast<std::uint8_t>(m.type));
            for (std::size_t i = 0; i < c.members_.size(); ++i) {
                const Member& m = c.members_[i];
                if (m.type == BinaryType::Primitive || m.type == BinaryType::PrimitiveArray) {
                    out_.u8(static_cast<std::uint8_t>(m.primitive));
                } else if (m.type == BinaryType::Class) {
                    out_.lps(m.className);
                    out_.i32(memberLibs[i]);
                }
            }
            // The class's own library id goes after the member information, the place where
            // classRecord() reads it.
            out_.i32(lib);
        }

        // Values follow in member order without names or types, so this order must agree with the
        // layout above or with the one being reused.
        for (const Member& m : c.members_) {
            switch (m.type) {
                case BinaryType::Primitive:
                    out_.le(m.bits, primitiveSize(m.primitive));
                    break;
                case BinaryType::String:
                    if (m.text) {
                        out_.u8(rt(RecordType::BinaryObjectString));
                        // The string takes an id from the shared counter. A root with one string
                        // and one array gets 1 for itself, 2 for its library, 3 for the string and
                        // 4 for the array.
                        out_.i32(nextId_++);
                        out_.lps(*m.text);
                    } else {
                        out_.u8(rt(RecordType::ObjectNull));
                    }
                    break;
                case BinaryType::PrimitiveArray:
                    reference({nullptr, &m, nextId_++});
                    break;
                case BinaryType::Class:
                    if (m.object)
                        reference({m.object.get(), nullptr, nextId_++});
                    else
                        out_.u8(rt(RecordType::ObjectNull));
                    break;
                default:
                    break;
            }
        }
    }

    // Queues the target instead of writing it here, so nested builders add no recursion and their
    // records all stand at the top level of the stream.
    void reference(Pending p) {
        out_.u8(rt(RecordType::MemberReference));
        out_.i32(p.id);
        pending_.push_back(p);
    }

    // Field order matches arrayRecord(): id, length, element type, then the bare elements.
    void writeArray(const Member& m, std::int32_t id) {
        out_.u8(rt(RecordType::ArraySinglePrimitive));
        out_.i32(id);
        out_.i32(m.arrayLength);
        out_.u8(static_cast<std::uint8_t>(m.primitive));
        out_.raw(m.arrayBytes);
    }

    Bytes out_;
    // Starts at 1 and is shared by objects, strings, arrays and libraries, so no id occurs twice
    // in a stream.
    std::int32_t nextId_ = 1;
    std::deque<Pending> pending_;
    std::map<std::string, std::int32_t> libraries_;
    std::map<std::string, std::int32_t> metadata_;
};

// A new Writer for each call, since its counter and maps describe a single stream.
std::vector<std::uint8_t> write(const ClassBuilder& root) {
    return Writer().run(root);
}

}  // namespace ms::nrbf
