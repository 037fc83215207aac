#pragma once
// Helpers shared by the record-stream writer and reader.
#include <cstddef>
#include <cstdint>

#include "io/nrbf.h"

namespace ms::nrbf::detail {

constexpr std::uint8_t rt(RecordType t) {
    return static_cast<std::uint8_t>(t);
}

// Encoded size of a primitive; variable-size ones (Char, Decimal) give their least size.
inline std::size_t primitiveSize(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
        case PrimitiveType::Char:
        case PrimitiveType::Decimal:
            return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16:
            return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single:
            return 4;
        case PrimitiveType::Double:
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime:
            return 8;
        default:
            return 0;
    }
}

}  // namespace ms::nrbf::detail
