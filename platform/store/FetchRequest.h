#pragma once
// What to fetch: entity, predicate, order, limits and the kind of result.
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "store/ManagedObjectID.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

namespace store {

class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// countForFetchRequest's answer when counting failed.
inline constexpr std::size_t NotFound = static_cast<std::size_t>(std::numeric_limits<long>::max());

// The platform's attribute type codes used by expression results.
enum class ExpressionResultType {
    Undefined = 0,
    Integer64 = 300,
    Double = 500,
    String = 700,
    Date = 900
};

// A computed property of a dictionary result: function ("max:", "min:", "sum:",
// "count:", "average:") applied to a key path, under a name.
struct ExpressionDescription {
    std::string name;
    std::string function;
    std::string keyPath;
    ExpressionResultType resultType = ExpressionResultType::Undefined;
};

class FetchRequest {
public:
    enum class ResultType { ManagedObject = 0, ManagedObjectID = 1, Dictionary = 2, Count = 4 };

    FetchRequest() = default;
    explicit FetchRequest(std::string entityName) : entityName_(std::move(entityName)) {}
    static FetchRequest fetchRequestWithEntityName(std::string name) {
        return FetchRequest(std::move(name));
    }

    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string n) { entityName_ = std::move(n); }
    const Predicate& predicate() const { return predicate_; }
    void setPredicate(Predicate p) { predicate_ = std::move(p); }
    const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> s) { sortDescriptors_ = std::move(s); }
    std::size_t fetchLimit() const { return fetchLimit_; }  // 0 = none
    void setFetchLimit(std::size_t n) { fetchLimit_ = n; }
    std::size_t fetchOffset() const { return fetchOffset_; }
    void setFetchOffset(std::size_t n) { fetchOffset_ = n; }
    // With a batch size the objects come as faults, each read with its batch on first use
    // (unless pending changes ask for a pass in memory); 0 reads every row at once.
    std::size_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(std::size_t n) { fetchBatchSize_ = n; }
    bool includesSubentities() const { return includesSubentities_; }
    void setIncludesSubentities(bool b) { includesSubentities_ = b; }
    bool includesPendingChanges() const { return includesPendingChanges_; }
    void setIncludesPendingChanges(bool b) { includesPendingChanges_ = b; }
    ResultType resultType() const { return resultType_; }
    void setResultType(ResultType t) { resultType_ = t; }
    bool returnsDistinctResults() const { return distinct_; }
    void setReturnsDistinctResults(bool b) { distinct_ = b; }
    // Dictionary results: attribute names and/or expressions.
    const std::vector<std::string>& propertiesToFetch() const { return properties_; }
    const std::vector<ExpressionDescription>& expressionsToFetch() const { return expressions_; }
    void setPropertiesToFetch(std::vector<std::string> names) { properties_ = std::move(names); }
    void setExpressionsToFetch(std::vector<ExpressionDescription> e) {
        expressions_ = std::move(e);
    }

private:
    std::string entityName_;
    Predicate predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    std::size_t fetchLimit_ = 0;
    std::size_t fetchOffset_ = 0;
    std::size_t fetchBatchSize_ = 0;
    bool includesSubentities_ = true;
    bool includesPendingChanges_ = true;
    bool distinct_ = false;
    ResultType resultType_ = ResultType::ManagedObject;
    std::vector<std::string> properties_;
    std::vector<ExpressionDescription> expressions_;
};

// The answer of executeFetchRequest; the member matching the request's result type is filled.
struct FetchResult {
    std::vector<ManagedObjectPtr> objects;
    std::vector<ManagedObjectID> objectIDs;
    foundation::Array dictionaries;
    std::size_t count = 0;
};

}  // namespace store
