#pragma once
// The shared blocks behind a Value's data and containers, seen by Value and the JSON reader
// (which makes containers inside a parsed document's blocks).
#include <utility>

#include "foundation/Value.h"
#include "foundation/internal/SharedBlock.h"

namespace foundation::internal {

struct DataBox : Counted {
    explicit DataBox(Data d) : data(std::move(d)) {}
    Data data;
};
struct ArrayBox : Counted {
    ArrayBox() = default;
    explicit ArrayBox(Array a) : items(std::move(a)) {}
    Array items;
};
struct DictionaryBox : Counted {
    DictionaryBox() = default;
    explicit DictionaryBox(Dictionary d) : entries(std::move(d)) {}
    Dictionary entries;
};

}  // namespace foundation::internal
