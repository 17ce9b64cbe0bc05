#pragma once
// What a save does when a row changed in the store since the context read it.
namespace store {

enum class MergePolicy {
    Error = 0,                   // the save fails with a conflict error
    MergeByPropertyStoreTrump,   // per property, the store's values win
    MergeByPropertyObjectTrump,  // per property, the in-memory values win
    Overwrite,                   // the object's whole state is written
    Rollback                     // the store's state wins, our changes to that object are dropped
};

// The platform's numeric policy types (0 error, 1 store trump, 2 object trump,
// 3 overwrite, 4 rollback).
inline MergePolicy mergePolicyFromType(int type) {
    return type >= 0 && type <= 4 ? static_cast<MergePolicy>(type) : MergePolicy::Error;
}

}  // namespace store
