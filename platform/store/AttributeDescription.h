#pragma once
// One typed attribute of an entity, declared in code.
#include <string>

#include "foundation/Value.h"

namespace store {

enum class AttributeType { String, Boolean, Integer16, Integer32, Integer64, Double, Date, Binary };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    // Value of a newly inserted object (and of rows that existed before the attribute was
    // added by a migration).
    foundation::Value defaultValue;
    // Binary values above a small size live as files beside the database and are read
    // only when the attribute is.
    bool allowsExternalBinaryDataStorage = false;
    // An index on the column (identity keys, hot filters and sorts).
    bool indexed = false;
};

const char* attributeTypeName(AttributeType type);

}  // namespace store
