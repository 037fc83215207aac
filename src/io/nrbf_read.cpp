/*
 * Decodes a byte stream of typed records into a Graph whose objects, arrays and strings point at
 * each other, and gives checked access to the values in it. read() runs a Parser that walks the
 * records recursively, hands ownership of what it creates to the Graph and indexes it by id in its
 * own maps. A reference may come before its target, so it stays an unresolved Value holding an id
 * until the end record has been read. Then references are replaced, the root is looked up and
 * cycles are rejected, in that order. A ParseError thrown on the way becomes the error text of the
 * result.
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

// ------------------------------------------------------------------------------------------ values

std::optional<bool> Value::asBool() const {
    // Integers are not converted: an Int32 of 1 gives nullopt, not true.
    if (kind_ != Kind::Primitive || type_ != PrimitiveType::Boolean) return std::nullopt;
    return bits_ != 0;
}

// Widens each integer type of up to 32 bits without loss, so a Byte FF gives 255 and an SByte FF
// gives -1. Boolean, Char, floating-point and time types give nullopt.
std::optional<std::int64_t> Value::asInt64() const {
    if (kind_ != Kind::Primitive) return std::nullopt;
    switch (type_) {
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
        case PrimitiveType::Int16:
        case PrimitiveType::Int32:
        case PrimitiveType::Int64:
        case PrimitiveType::UInt16:
        case PrimitiveType::UInt32:
            return static_cast<std::int64_t>(bits_);  // signed ones are stored sign-extended
        case PrimitiveType::UInt64:
            // Larger values would turn negative in the cast: 2^63 - 1 passes, 2^63 gives nullopt.
            if (bits_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(bits_);
        default:
            return std::nullopt;
    }
}

// Goes by value and not by stored type: an Int64 of 5 is accepted, while a UInt32 of 3000000000
// passes asInt64() but is refused here.
std::optional<std::int32_t> Value::asInt32() const {
    auto v = asInt64();
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<float> Value::asFloat() const {
    if (kind_ != Kind::Primitive || type_ != PrimitiveType::Single) return std::nullopt;
    // The four stored bytes sit in the low half of bits_, so the narrowing drops only zeros.
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits_));
}

// Also takes a Single, since widening float to double is exact. The reverse is refused: asFloat()
// gives nullopt for a Double.
std::optional<double> Value::asDouble() const {
    if (auto f = asFloat()) return *f;
    if (kind_ != Kind::Primitive || type_ != PrimitiveType::Double) return std::nullopt;
    return std::bit_cast<double>(bits_);
}

// ptr_ is untyped and shared by several kinds; kind_ decides which cast is valid, so it must be
// tested first here and in the accessors below.
const std::string* Value::asString() const {
    return kind_ == Kind::String ? static_cast<const std::string*>(ptr_) : nullptr;
}

// A Decimal keeps its text behind ptr_ but has the kind Primitive, so asString() returns null for
// it.
const std::string* Value::decimalText() const {
    return kind_ == Kind::Primitive && type_ == PrimitiveType::Decimal ? static_cast<const std::string*>(ptr_)
                                                                       : nullptr;
}

const Object* Value::asObject() const {
    return kind_ == Kind::Object ? static_cast<const Object*>(ptr_) : nullptr;
}

const Array* Value::asArray() const {
    return kind_ == Kind::Array ? static_cast<const Array*>(ptr_) : nullptr;
}

// Returns a reference, so a class without a library needs a static empty string to refer to.
const std::string& Object::libraryName() const {
    static const std::string none;
    return meta_->library ? *meta_->library : none;
}

// Searches linearly, and the first of several equal names wins. An absent name gives the same
// empty Value as a member stored as null; hasMember() tells the two apart.
const Value& Object::member(std::string_view name) const {
    static const Value none;
    // Values pair with the metadata's members by index. Bounding the loop by values_ keeps both
    // lookups in range even for an object that is only partly filled.
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (meta_->members[i].name == name) return values_[i];
    return none;
}

bool Object::hasMember(std::string_view name) const {
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (meta_->members[i].name == name) return true;
    return false;
}

namespace {
// All or nothing: one element that does not convert discards the whole result. An empty array
// gives an empty vector, not nullopt.
template <class T, class Convert>
std::optional<std::vector<T>> convertAll(std::span<const Value> elements, Convert convert) {
    std::vector<T> out;
    out.reserve(elements.size());
    for (const Value& v : elements) {
        auto c = convert(v);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}
}  // namespace

// Accepts whatever integer type the elements have, as long as each one fits in 32 bits.
std::optional<std::vector<std::int32_t>> Array::int32s() const {
    return convertAll<std::int32_t>(elements_, [](const Value& v) { return v.asInt32(); });
}
std::optional<std::vector<bool>> Array::bools() const {
    return convertAll<bool>(elements_, [](const Value& v) { return v.asBool(); });
}
// Needs Single elements; an array of Double gives nullopt because asFloat() does not narrow.
std::optional<std::vector<float>> Array::floats() const {
    return convertAll<float>(elements_, [](const Value& v) { return v.asFloat(); });
}

// ------------------------------------------------------------------------------------------ decoding

namespace {
// Carries a failure from any depth of the recursion straight to read(), which catches it.
struct ParseError {
    std::string reason;
};
}  // namespace

// Single-use decoder over one span. The cursor p_ stays between begin_ and end_ because reads
// first go through need(). What outlives the parse is owned by the Graph, while the id maps go
// away with the Parser.
class Parser {
public:
    Parser(std::span<const std::uint8_t> in, const Limits& limits, Graph& graph)
        : begin_(in.data()),
          p_(in.data()),
          end_(in.data() + in.size()),
          limits_(limits),
          valuesLeft_(limits.maxValues),
          g_(graph) {}

    // Reads the header, then top-level records until MessageEnd. Input that stops earlier fails as
    // truncated in u8(), so the end record is mandatory.
    void run() {
        if (p_ == end_) fail("empty stream");
        if (u8() != rt(RecordType::SerializedStreamHeader)) fail("not a record stream: no header record");
        std::int32_t rootId = i32();
        i32();  // header id
        std::int32_t major = i32();
        std::int32_t minor = i32();
        if (major != 1 || minor != 0)
            fail("unsupported version " + std::to_string(major) + "." + std::to_string(minor));
        for (;;) {
            std::uint8_t type = u8();
            if (type == rt(RecordType::MessageEnd)) break;
            if (type == rt(RecordType::BinaryLibrary)) {
                library();
                continue;
            }
            // Nulls, references and inline primitives are refused here because at the top level
            // there is no member or element to hold them.
            if (!isObjectRecord(type)) fail("unexpected record type " + std::to_string(type));
            // The returned Value can be dropped, as the record has already been stored in the
            // Graph and entered in objects_ under its id.
            objectRecord(type, 0);
        }
        if (p_ != end_) {
            if (!limits_.allowTrailingBytes) fail(std::to_string(end_ - p_) + " bytes after the end record");
            g_.trailing_ = remaining();
        }
        // From here on p_ no longer points at the cause of a failure, so fail() leaves the byte
        // position out.
        parsing_ = false;
        // Needs the complete id map, so it cannot run before the end record. It must also come
        // before rejectCycles(), which follows pointers that unresolved values do not have yet.
        resolveReferences();
        auto root = objects_.find(rootId);
        if (root == objects_.end()) fail("root object " + std::to_string(rootId) + " not found");
        // The root may be a string or an array as well as an object.
        g_.root_ = root->second;
        rejectCycles();
    }

private:
    // The position is that of the cursor, which has usually moved past the offending field: a bad
    // record type read from offset 17 is reported at byte 18.
    [[noreturn]] void fail(const std::string& reason) {
        throw ParseError{parsing_ ? reason + " at byte " + std::to_string(p_ - begin_) : reason};
    }

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    // Compares with the bytes left instead of computing p_ + n, which for a huge n would point
    // outside the buffer.
    void need(std::size_t n) {
        if (remaining() < n)
            fail("truncated: " + std::to_string(n) + " bytes needed, " + std::to_string(remaining()) +
                 " left");
    }
    std::uint8_t u8() {
        need(1);
        return *p_++;
    }
    // Assembles little-endian values independently of the host's byte order: 2C 01 gives 0x2C +
    // (0x01 << 8) = 300. The size must not exceed 8, or the shift would pass the width of the
    // result.
    std::uint64_t le(std::size_t size) {
        need(size);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
        p_ += size;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(le(4))); }
    // Rejecting negative counts here keeps the later casts to std::size_t from turning them into
    // huge sizes.
    std::int32_t count(const char* what) {
        std::int32_t n = i32();
        if (n < 0) fail(std::string("negative ") + what + " " + std::to_string(n));
        return n;
    }
    // Reads a length in 7-bit groups, low group first, then that many bytes. AC 02 gives 0x2C + (2
    // << 7) = 300. The bytes are copied as they are, with no check of their encoding.
    std::string lps() {
        std::uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t b = u8();
            // The fifth byte can add only three bits, which caps the length at 2^31 - 1. The limit
            // also excludes a set high bit, so the loop ends here at the latest.
            if (shift == 28 && b > 0x07) fail("string length prefix out of range");
            length |= static_cast<std::uint32_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        // Checked before the string is built, so a false length cannot cause a large allocation.
        need(length);
        std::string s(reinterpret_cast<const char*>(p_), length);
        p_ += length;
        return s;
    }
    // Each string has its own heap allocation, so the returned pointer stays valid while strings_
    // grows and when the Graph is moved.
    const std::string* keep(std::string s) {
        g_.strings_.push_back(std::make_unique<std::string>(std::move(s)));
        return g_.strings_.back().get();
    }
    // Draws on one budget shared by all objects and arrays of the stream. Comparing before
    // subtracting keeps the unsigned counter from wrapping.
    void charge(std::size_t values) {
        if (values > valuesLeft_) fail("more than " + std::to_string(limits_.maxValues) + " values");
        valuesLeft_ -= values;
    }

    // Selects the records that carry an object id of their own and can therefore be the target of
    // a reference.
    static bool isObjectRecord(std::uint8_t type) {
        switch (static_cast<RecordType>(type)) {
            case RecordType::ClassWithId:
            case RecordType::SystemClassWithMembers:
            case RecordType::ClassWithMembers:
            case RecordType::SystemClassWithMembersAndTypes:
            case RecordType::ClassWithMembersAndTypes:
            case RecordType::BinaryObjectString:
            case RecordType::BinaryArray:
            case RecordType::ArraySinglePrimitive:
            case RecordType::ArraySingleObject:
            case RecordType::ArraySingleString:
                return true;
            default:
                return false;
        }
    }

    void library() {
        std::int32_t id = i32();
        const std::string* name = keep(lps());
        // emplace() does not overwrite, so a repeated id shows up as a failed insertion.
        if (!libraries_.emplace(id, name).second) fail("library id " + std::to_string(id) + " defined twice");
    }
    // Library ids are looked up at once, unlike object ids, so a library record must come before
    // the class that uses it.
    const std::string* libraryById(std::int32_t id) {
        auto it = libraries_.find(id);
        if (it == libraries_.end()) fail("unknown library id " + std::to_string(id));
        return it->second;
    }

    // Strings, arrays and class instances share one id space; libraries have another map. The
    // Value stored is only a kind and a pointer, so it can be registered before the contents
    // behind it are read.
    void define(std::int32_t id, Value v) {
        if (!objects_.emplace(id, v).second) fail("object id " + std::to_string(id) + " defined twice");
    }

    // A size of 0 marks the codes that cannot be read as a value. Refusing them also protects the
    // division in primitiveElements().
    PrimitiveType primitiveType() {
        std::uint8_t t = u8();
        auto type = static_cast<PrimitiveType>(t);
        if (primitiveSize(type) == 0) fail("bad primitive type " + std::to_string(t));
        return type;
    }

    // Reads a bare value with no record type in front. Small signed types are sign-extended to 64
    // bits, as asInt64() expects: an Int16 of FE FF becomes 0xFFFFFFFFFFFFFFFE, which is -2.
    // Unsigned and floating-point types keep their raw bits.
    Value primitive(PrimitiveType type) {
        Value v;
        v.kind_ = Value::Kind::Primitive;
        v.type_ = type;
        switch (type) {
            case PrimitiveType::SByte:
                v.bits_ =
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(u8())));
                break;
            case PrimitiveType::Int16:
                v.bits_ =
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(le(2))));
                break;
            case PrimitiveType::Int32:
                v.bits_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(i32()));
                break;
            case PrimitiveType::Boolean:
                // Folds every nonzero byte to 1.
                v.bits_ = u8() != 0;
                break;
            case PrimitiveType::Char:
                v.bits_ = utf8Char();
                break;
            case PrimitiveType::Decimal:
                // The number stays as text and is not parsed here.
                v.ptr_ = keep(lps());
                break;
            default:
                v.bits_ = le(primitiveSize(type));
                break;
        }
        return v;
    }

    // Decodes one character of one to four bytes into its code point. E2 82 AC: the lead gives 2,
    // then (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    std::uint32_t utf8Char() {
        std::uint8_t lead = u8();
        if (lead < 0x80) return lead;
        // Leads 80 to C1 give -1. Those above F4 fall into the two-byte branch, which is why the
        // next test checks them separately.
        int extra = lead >= 0xf0 && lead <= 0xf4  ? 3
                    : lead >= 0xe0                ? 2
                    : lead >= 0xc2 && lead < 0xe0 ? 1
                                                  : -1;
        if (extra < 0 || lead > 0xf4) fail("bad UTF-8 character");
        // The mask keeps the payload bits of the lead: 0x1f, 0x0f or 0x07 for one, two or three
        // following bytes.
        std::uint32_t cp = lead & (0x3f >> extra);
        for (int i = 0; i < extra; ++i) {
            std::uint8_t b = u8();
            if ((b & 0xc0) != 0x80) fail("bad UTF-8 character");
            cp = (cp << 6) | (b & 0x3f);
        }
        return cp;
    }

    // ClassInfo: object id, name, member count, member names.
    std::int32_t classInfo(ClassMetadata& meta) {
        std::int32_t id = i32();
        meta.name = lps();
        std::int32_t n = count("member count");
        // A name takes at least its one-byte length prefix, so a larger count cannot be right. The
        // test has to precede resize(), which would otherwise allocate whatever the count says.
        if (static_cast<std::size_t>(n) > remaining())
            fail("member count " + std::to_string(n) + " exceeds the data");
        meta.members.resize(static_cast<std::size_t>(n));
        for (MemberInfo& m : meta.members) m.name = lps();
        return id;
    }

    // BinaryTypeEnum plus its additional info, as in member type lists and binary arrays.
    void additionalInfo(MemberInfo& m) {
        // What follows depends on the type, and reading too much or too little would shift
        // everything after it. Types with no extra information consume nothing.
        switch (m.type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                m.primitive = primitiveType();
                break;
            case BinaryType::SystemClass:
                m.typeName = lps();
                break;
            case BinaryType::Class:
                m.typeName = lps();
                i32();  // library of the member's class: type information only
                break;
            default:
                break;
        }
    }
    BinaryType binaryType() {
        std::uint8_t t = u8();
        if (t > static_cast<std::uint8_t>(BinaryType::PrimitiveArray))
            fail("bad member type " + std::to_string(t));
        return static_cast<BinaryType>(t);
    }

    // Two passes are needed because the stream holds the type bytes of all members first and only
    // then their additional information.
    void memberTypes(ClassMetadata& meta) {
        meta.hasTypes = true;
        for (MemberInfo& m : meta.members) m.type = binaryType();
        for (MemberInfo& m : meta.members) additionalInfo(m);
    }

    // The layout is filed under the id of the instance that introduced it, and later ClassWithId
    // records name that id. A repeated id leaves the first entry in place and is then rejected by
    // define() in classRecord().
    const ClassMetadata* keepMetadata(std::int32_t id, std::unique_ptr<ClassMetadata> meta) {
        g_.classes_.push_back(std::move(meta));
        const ClassMetadata* m = g_.classes_.back().get();
        metadata_.emplace(id, m);
        return m;
    }

    // Reads one instance. ClassWithId borrows the layout of an earlier instance; the other forms
    // bring their own. Instances sharing a layout point at the same ClassMetadata.
    Value classRecord(std::uint8_t type, int depth) {
        std::int32_t id;
        const ClassMetadata* meta;
        if (type == rt(RecordType::ClassWithId)) {
            id = i32();
            std::int32_t metadataId = i32();
            auto it = metadata_.find(metadataId);
            if (it == metadata_.end()) fail("unknown class metadata id " + std::to_string(metadataId));
            meta = it->second;
        } else {
            auto m = std::make_unique<ClassMetadata>();
            id = classInfo(*m);
            bool typed = type == rt(RecordType::ClassWithMembersAndTypes) ||
                         type == rt(RecordType::SystemClassWithMembersAndTypes);
            if (typed) memberTypes(*m);
            // The library id follows the member types, so it can be read only after memberTypes().
            if (type == rt(RecordType::ClassWithMembersAndTypes) || type == rt(RecordType::ClassWithMembers))
                m->library = libraryById(i32());
            meta = keepMetadata(id, std::move(m));
        }

        g_.objects_.push_back(std::make_unique<Object>());
        // The reference survives nested records that add to objects_, because the vector holds
        // pointers and the Object itself does not move.
        Object& obj = *g_.objects_.back();
        obj.id_ = id;
        obj.meta_ = meta;
        Value self;
        self.kind_ = Value::Kind::Object;
        self.ptr_ = &obj;
        define(id, self);

        // Each value takes at least one byte, so a count beyond the data is a truncation.
        std::size_t n = meta->members.size();
        if (n > remaining()) fail("truncated: " + std::to_string(n) + " member values cannot fit");
        charge(n);
        obj.values_.reserve(n);
        for (const MemberInfo& m : meta->members) {
            // Only members declared as Primitive are stored bare. Without type information a
            // primitive arrives as a record naming its own type, which valueRecord() handles.
            if (meta->hasTypes && m.type == BinaryType::Primitive)
                obj.values_.push_back(primitive(m.primitive));
            else
                obj.values_.push_back(valueRecord(depth, nullptr));
        }
        return self;
    }

    // Registers the array before its elements are read. The returned reference stays valid through
    // nested arrays, since arrays_ holds pointers.
    Array& newArray(std::int32_t id, Value& self) {
        g_.arrays_.push_back(std::make_unique<Array>());
        Array& a = *g_.arrays_.back();
        a.id_ = id;
        self.kind_ = Value::Kind::Array;
        self.ptr_ = &a;
        define(id, self);
        return a;
    }

    void primitiveElements(Array& a, std::size_t n, PrimitiveType type) {
        // Dividing avoids the overflow that n times the size could cause. With 10 bytes left, two
        // Int32 elements fit and a count of 3 fails. Char and Decimal count as one byte, a lower
        // bound, and their own reads check the rest.
        if (n > remaining() / primitiveSize(type))
            fail("truncated: " + std::to_string(n) + " array elements cannot fit");
        charge(n);
        a.elements_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) a.elements_.push_back(primitive(type));
    }

    // The count cannot be checked against the bytes left, because one short null run can stand for
    // many elements. The value budget limits it instead, and the reservation is capped by the
    // remaining data.
    void recordElements(Array& a, std::size_t n, int depth) {
        charge(n);
        a.elements_.reserve(std::min(n, remaining()));
        while (a.elements_.size() < n) {
            std::int64_t nullRun = 0;
            Value v = valueRecord(depth, &nullRun);
            if (nullRun == 0) {
                a.elements_.push_back(v);
                continue;
            }
            if (static_cast<std::uint64_t>(nullRun) > n - a.elements_.size())
                fail("null run past the end of the array");
            // Default Values are nulls. In an array of 5, a string followed by a run of 4 takes
            // the size from 1 to 5 and ends the loop.
            a.elements_.resize(a.elements_.size() + static_cast<std::size_t>(nullRun));
        }
    }

    Value arrayRecord(std::uint8_t type, int depth) {
        Value self;
        std::int32_t id = i32();
        if (type == rt(RecordType::BinaryArray)) {
            std::uint8_t shape = u8();
            if (shape > 5) fail("bad array shape " + std::to_string(shape));
            std::int32_t rank = i32();
            if (rank < 1 || rank > 32) fail("bad array rank " + std::to_string(rank));
            std::vector<std::int32_t> lengths;
            for (std::int32_t i = 0; i < rank; ++i) lengths.push_back(count("array length"));
            // The element count, saturated so that it cannot overflow; charge() refuses a saturated one.
            constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
            std::uint64_t total = 1;
            for (std::int32_t len : lengths) {
                auto l = static_cast<std::uint64_t>(len);
                // The division detects overflow before multiplying, and l != 0 guards the division
                // itself. Once saturated, the total stays at kMax through further nonzero lengths.
                total = l != 0 && total > kMax / l ? kMax : total * l;
            }
            if (std::find(lengths.begin(), lengths.end(), 0) != lengths.end()) total = 0;
            if (total > limits_.maxValues) fail("more than " + std::to_string(limits_.maxValues) + " values");
            // The bounds are read only to move past them and are not kept in the Array.
            if (shape >= 3)  // the offset shapes carry lower bounds
                for (std::int32_t i = 0; i < rank; ++i) i32();
            MemberInfo element;
            element.type = binaryType();
            additionalInfo(element);
            Array& a = newArray(id, self);
            // Elements of all dimensions lie in one flat list in stream order; lengths_ is what
            // preserves the shape.
            a.lengths_ = std::move(lengths);
            a.elementType_ = element.type;
            a.elementPrimitive_ = element.primitive;
            // An array whose elements are themselves primitive arrays takes the other branch, as
            // each element is then a full record or a reference.
            if (element.type == BinaryType::Primitive)
                primitiveElements(a, total, element.primitive);
            else
                recordElements(a, total, depth);
            return self;
        }
        std::int32_t n = count("array length");
        if (type == rt(RecordType::ArraySinglePrimitive)) {
            PrimitiveType element = primitiveType();
            Array& a = newArray(id, self);
            a.lengths_ = {n};
            a.elementType_ = BinaryType::Primitive;
            a.elementPrimitive_ = element;
            primitiveElements(a, static_cast<std::size_t>(n), element);
        } else {
            Array& a = newArray(id, self);
            a.lengths_ = {n};
            a.elementType_ =
                type == rt(RecordType::ArraySingleString) ? BinaryType::String : BinaryType::Object;
            recordElements(a, static_cast<std::size_t>(n), depth);
        }
        return self;
    }

    Value objectRecord(std::uint8_t type, int depth) {
        // Bounds the recursion, and with it the use of the call stack. Top-level records have
        // depth 0, so a maxDepth of 2 admits three nested levels and refuses the fourth.
        if (depth > limits_.maxDepth) fail("records nested deeper than " + std::to_string(limits_.maxDepth));
        switch (static_cast<RecordType>(type)) {
            case RecordType::BinaryObjectString: {
                std::int32_t id = i32();
                Value v;
                v.kind_ = Value::Kind::String;
                v.ptr_ = keep(lps());
                define(id, v);
                return v;
            }
            case RecordType::BinaryArray:
            case RecordType::ArraySinglePrimitive:
            case RecordType::ArraySingleObject:
            case RecordType::ArraySingleString:
                return arrayRecord(type, depth);
            // Callers have already filtered with isObjectRecord(), so only the class records are
            // left for this branch.
            default:
                return classRecord(type, depth);
        }
    }

    // The record of one member or array element. Runs of nulls are allowed where `nullRun` is given and
    // come back as their count.
    Value valueRecord(int depth, std::int64_t* nullRun) {
        for (;;) {
            std::uint8_t type = u8();
            switch (static_cast<RecordType>(type)) {
                case RecordType::BinaryLibrary:  // may precede the record that uses it
                    library();
                    continue;
                case RecordType::ObjectNull:
                    return Value{};
                case RecordType::ObjectNullMultiple256:
                case RecordType::ObjectNullMultiple: {
                    if (!nullRun) fail("run of nulls outside an array");
                    std::int64_t n = type == rt(RecordType::ObjectNullMultiple256) ? u8() : i32();
                    // Zero must be refused because recordElements() takes a nullRun of 0 to mean
                    // an ordinary value.
                    if (n < 1) fail("bad null count " + std::to_string(n));
                    *nullRun = n;
                    return Value{};
                }
                case RecordType::MemberReference: {
                    Value v;
                    v.unresolved_ = true;
                    // bits_ holds the target id until resolve() replaces the whole Value. Going
                    // through uint32 lets a negative id come back unchanged.
                    v.bits_ = static_cast<std::uint32_t>(i32());
                    return v;
                }
                case RecordType::MemberPrimitiveTyped: {
                    PrimitiveType t = primitiveType();
                    return primitive(t);
                }
                default:
                    if (!isObjectRecord(type))
                        fail("unexpected record type " + std::to_string(type) + " in a value");
                    // The only place where depth grows: each object or array found inside another
                    // counts as one level.
                    return objectRecord(type, depth + 1);
            }
        }
    }

    void resolve(Value& v) {
        if (!v.unresolved_) return;
        auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.bits_));
        auto it = objects_.find(id);
        if (it == objects_.end()) fail("reference to unknown object " + std::to_string(id));
        // Copies the target's kind and pointer, so several references share one object. One step
        // is enough, because define() never receives an unresolved Value.
        v = it->second;
    }

    // Covers everything the Graph owns, including objects the root does not reach, so one dangling
    // reference anywhere fails the read.
    void resolveReferences() {
        for (auto& o : g_.objects_)
            for (Value& v : o->values_) resolve(v);
        for (auto& a : g_.arrays_)
            for (Value& v : a->elements_) resolve(v);
    }

    // The spans view the vectors of the Graph directly, which is valid because these no longer
    // change size after parsing.
    static std::span<const Value> children(const Value& v) {
        if (auto* o = v.asObject()) return o->values_;
        if (auto* a = v.asArray()) return a->elements_;
        return {};
    }

    // Depth-first walk with an explicit stack (chains can be long); meeting a node that is still on the
    // stack means a cycle.
    void rejectCycles() {
        // Fresh has to be the zero value, since state[] creates it for a node not seen before.
        enum : std::uint8_t { Fresh, Open, Done };
        std::unordered_map<const void*, std::uint8_t> state;
        struct Frame {
            std::span<const Value> children;
            std::size_t next;
            const void* node;
        };
        std::vector<Frame> stack;
        // Starts from every object, so cycles apart from the root are found too. Sharing is
        // allowed: if A holds B twice, the second visit finds B Done. With A to B to A, the walk
        // finds A still Open and fails.
        for (auto& [id, start] : objects_) {
            if (start.kind_ != Value::Kind::Object && start.kind_ != Value::Kind::Array) continue;
            auto& s = state[start.ptr_];
            if (s != Fresh) continue;
            s = Open;
            stack.push_back({children(start), 0, start.ptr_});
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.next == top.children.size()) {
                    state[top.node] = Done;
                    stack.pop_back();
                    continue;
                }
                // next moves on before the descent, so the walk continues with the following
                // sibling when this frame is on top again.
                const Value& child = top.children[top.next++];
                if (child.kind_ != Value::Kind::Object && child.kind_ != Value::Kind::Array) continue;
                auto& cs = state[child.ptr_];
                if (cs == Open) {
                    auto cid = child.asObject() ? child.asObject()->id() : child.asArray()->id();
                    fail("reference cycle through object " + std::to_string(cid));
                }
                if (cs == Fresh) {
                    cs = Open;
                    // The push may reallocate the stack and invalidate top, which must not be used
                    // after this. child lies in the Graph and is unaffected.
                    stack.push_back({children(child), 0, child.ptr_});
                }
            }
        }
    }

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    Limits limits_;
    // Values that may still be stored, counted over the whole stream; lowered only by charge().
    std::size_t valuesLeft_;
    bool parsing_ = true;
    Graph& g_;
    // Strings, arrays and class instances by id, the source for resolving references and finding
    // the root.
    std::unordered_map<std::int32_t, Value> objects_;
    std::unordered_map<std::int32_t, const ClassMetadata*> metadata_;
    std::unordered_map<std::int32_t, const std::string*> libraries_;
};

// Sets either value or error. The Graph is built in a local, so a partly filled one is dropped on
// failure and never reaches the caller.
Result<Graph> read(std::span<const std::uint8_t> bytes, const Limits& limits) {
    Result<Graph> result;
    Graph graph;
    try {
        Parser(bytes, limits, graph).run();
    } catch (const ParseError& e) {
        result.error = e.reason;
        return result;
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
        return result;
    }
    // Moving keeps the pointers between values valid, because the nodes are separate heap
    // allocations.
    result.value = std::move(graph);
    return result;
}

}  // namespace ms::nrbf
