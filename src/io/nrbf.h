#pragma once
// MS-NRBF, the binary object serialisation record stream: a writer for the game's own records and a
// reader that turns any well-formed stream into an object graph.
//
// Writing:
//     auto level = nrbf::ClassBuilder("LevelData", nrbf::libraryFullName("MechShift"))
//                      .int32Array("Stars", stars)
//                      .int32("highScore", 0)
//                      .boolArray("Levels", unlocked)
//                      .boolean("IsGameStartedFirstTime", false);
//     std::vector<uint8_t> bytes = nrbf::write(level);
// Object and library ids are handed out the way the platform's standard formatter does (root 1, then
// libraries and referenced objects in the order they are met), so the bytes match its output.
//
// Reading:
//     auto result = nrbf::read(bytes);
//     if (!result) log(result.error);
//     const nrbf::Object* root = result->root();         // null when the root is not a class instance
//     if (root && root->className() == "LevelData")
//         if (const nrbf::Array* a = root->member("Stars").asArray()) stars = a->int32s();
// The reader takes any library name. Truncated, foreign or hostile input is rejected with a reason: it
// never reads past the end, allocates in proportion to the input (plus a bounded allowance, see Limits),
// bounds its nesting depth, and refuses references to unknown ids and reference cycles.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms::nrbf {

enum class RecordType : std::uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
};

enum class BinaryType : std::uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

// A value or the reason there is none.
template <class T>
struct Result {
    std::optional<T> value;
    std::string error;  // set when value is empty

    bool ok() const { return value.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value; }
    const T& operator*() const { return *value; }
    T* operator->() { return &*value; }
    const T* operator->() const { return &*value; }
};

// ---------------------------------------------------------------------------------------------- writer

// "Name, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null": the full name of a code library.
std::string libraryFullName(std::string_view name);

// A class instance to write: members in declaration order.
class ClassBuilder {
public:
    ClassBuilder(std::string className, std::string libraryName);

    ClassBuilder& boolean(std::string name, bool value);
    ClassBuilder& int32(std::string name, std::int32_t value);
    ClassBuilder& int64(std::string name, std::int64_t value);
    ClassBuilder& single(std::string name, float value);
    ClassBuilder& float64(std::string name, double value);
    // A string member; nothing (nullopt) writes a null.
    ClassBuilder& string(std::string name, std::optional<std::string> value);
    ClassBuilder& boolArray(std::string name, const std::vector<bool>& values);
    ClassBuilder& int32Array(std::string name, std::span<const std::int32_t> values);
    ClassBuilder& singleArray(std::string name, std::span<const float> values);
    ClassBuilder& object(std::string name, ClassBuilder value);
    ClassBuilder& nullObject(std::string name, std::string className, std::string libraryName);

    const std::string& className() const { return className_; }
    const std::string& libraryName() const { return libraryName_; }

private:
    friend class Writer;
    struct Member {
        std::string name;
        BinaryType type = BinaryType::Primitive;
        PrimitiveType primitive = PrimitiveType::Null;  // Primitive, PrimitiveArray
        std::uint64_t bits = 0;                         // Primitive: the value, little-endian
        std::optional<std::string> text;                // String
        std::vector<std::uint8_t> arrayBytes;           // PrimitiveArray: encoded elements
        std::int32_t arrayLength = 0;
        std::string className, libraryName;          // Class
        std::shared_ptr<const ClassBuilder> object;  // Class; null writes ObjectNull
    };
    static Member member(std::string name, BinaryType type, PrimitiveType primitive = PrimitiveType::Null);
    ClassBuilder& add(Member m);
    ClassBuilder& primitive(std::string name, PrimitiveType type, std::uint64_t bits);
    ClassBuilder& primitiveArray(std::string name, PrimitiveType type, std::size_t length,
                                 std::vector<std::uint8_t> encoded);

    std::string className_;
    std::string libraryName_;
    std::vector<Member> members_;
};

// The whole stream (header, libraries, records, end) with `root` as the root object.
std::vector<std::uint8_t> write(const ClassBuilder& root);

// ---------------------------------------------------------------------------------------------- reader

class Object;
class Array;

class Value {
public:
    enum class Kind : std::uint8_t { Null, Primitive, String, Object, Array };

    Value() = default;
    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    // The primitive's type (Primitive values only; Null otherwise).
    PrimitiveType primitiveType() const { return kind_ == Kind::Primitive ? type_ : PrimitiveType::Null; }

    std::optional<bool> asBool() const;
    // Any integer primitive whose value fits.
    std::optional<std::int32_t> asInt32() const;
    std::optional<std::int64_t> asInt64() const;
    std::optional<float> asFloat() const;    // Single
    std::optional<double> asDouble() const;  // Single or Double
    // The raw 64-bit payload: ticks of a TimeSpan or DateTime, the code point of a Char, the bits of others.
    std::uint64_t rawBits() const { return bits_; }
    const std::string* asString() const;     // a string object
    const std::string* decimalText() const;  // a Decimal primitive (kept as its text)
    const Object* asObject() const;
    const Array* asArray() const;

private:
    friend class Parser;
    Kind kind_ = Kind::Null;
    PrimitiveType type_ = PrimitiveType::Null;
    bool unresolved_ = false;  // a reference by id, only while the stream is read
    std::uint64_t bits_ = 0;
    const void* ptr_ = nullptr;
};

struct MemberInfo {
    std::string name;
    BinaryType type = BinaryType::Object;           // Object when the stream gives no types
    PrimitiveType primitive = PrimitiveType::Null;  // Primitive, PrimitiveArray
    std::string typeName;                           // SystemClass, Class
};

// The shared description of a class: instances written after the first refer to it by id.
struct ClassMetadata {
    std::string name;
    const std::string* library = nullptr;  // null for system classes
    bool hasTypes = false;
    std::vector<MemberInfo> members;
};

class Object {
public:
    std::int32_t id() const { return id_; }
    const std::string& className() const { return meta_->name; }
    // The library's name, empty for a system class.
    const std::string& libraryName() const;
    std::size_t memberCount() const { return values_.size(); }
    const MemberInfo& memberInfo(std::size_t i) const { return meta_->members[i]; }
    const std::string& memberName(std::size_t i) const { return meta_->members[i].name; }
    const Value& memberValue(std::size_t i) const { return values_[i]; }
    // The first member of that name; a null value when there is none (hasMember tells the two apart).
    const Value& member(std::string_view name) const;
    bool hasMember(std::string_view name) const;

private:
    friend class Parser;
    std::int32_t id_ = 0;
    const ClassMetadata* meta_ = nullptr;
    std::vector<Value> values_;
};

class Array {
public:
    std::int32_t id() const { return id_; }
    std::size_t size() const { return elements_.size(); }
    const Value& operator[](std::size_t i) const { return elements_[i]; }
    std::span<const Value> elements() const { return elements_; }
    // One length per dimension (one for single and jagged arrays); elements are stored row-major.
    const std::vector<std::int32_t>& lengths() const { return lengths_; }
    BinaryType elementType() const { return elementType_; }
    PrimitiveType elementPrimitive() const { return elementPrimitive_; }

    // Every element converted, or nothing when one does not convert (see Value).
    std::optional<std::vector<std::int32_t>> int32s() const;
    std::optional<std::vector<bool>> bools() const;
    std::optional<std::vector<float>> floats() const;

private:
    friend class Parser;
    std::int32_t id_ = 0;
    BinaryType elementType_ = BinaryType::Object;
    PrimitiveType elementPrimitive_ = PrimitiveType::Null;
    std::vector<std::int32_t> lengths_;
    std::vector<Value> elements_;
};

class Graph {
public:
    const Value& rootValue() const { return root_; }
    // The root when it is a class instance, else null.
    const Object* root() const { return root_.asObject(); }
    // Bytes after the end record (read only with Limits::allowTrailingBytes).
    std::size_t trailingBytes() const { return trailing_; }

private:
    friend class Parser;
    std::size_t trailing_ = 0;
    std::vector<std::unique_ptr<std::string>> strings_;  // library names, string objects, decimals
    std::vector<std::unique_ptr<ClassMetadata>> classes_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<std::unique_ptr<Array>> arrays_;
    Value root_;
};

struct Limits {
    // Values (members and array elements) in the whole graph. Values cost at least one byte of input
    // each, except runs of nulls, which cost a few bytes for any count: this caps what those can claim.
    std::size_t maxValues = 1u << 20;
    // Records nested inside one another's values.
    int maxDepth = 64;
    // Bytes after a complete stream's end record are refused unless this is set; then they are counted
    // (Graph::trailingBytes) and not read. The standard formatter itself reads a stream and stops there.
    bool allowTrailingBytes = false;
};

Result<Graph> read(std::span<const std::uint8_t> bytes, const Limits& limits = {});

}  // namespace ms::nrbf
