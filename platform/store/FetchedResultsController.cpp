/*
 * Holds the rows of a fetch in one of two forms, bare object IDs or made objects grouped into
 * sections, and tells a delegate how the rows differ after a change in the context. performFetch
 * fills one form and starts the observation; makeAll turns the first form into the second. The
 * index path lookups and the counts answer from whichever form keysOnly_ names. contextDidChange
 * works on the second form: it copies the old rows, refetches or merges, regroups, then compares
 * old with new by object ID.
 */
#include "store/FetchedResultsController.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Log.h"
#include "store/ContextChanges.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace store {

FetchedResultsController::FetchedResultsController(FetchRequest request,
                                                   std::shared_ptr<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath, std::string)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)) {}

// The observer's callback holds a bare this, so it has to be deregistered before the members go.
// An unset token means that performFetch registered nothing.
FetchedResultsController::~FetchedResultsController() {
    if (token_) foundation::NotificationCenter::defaultCenter().removeObserver(token_);
}

// Nothing is regrouped here: the names take effect at the next rebuildSections. Set before
// performFetch, the provider also rules out the keys-only fetch, since a derived name needs the
// object.
void FetchedResultsController::setSectionNameProvider(
    std::function<std::string(const ManagedObject&)> provider) {
    sectionNameProvider_ = std::move(provider);
}

foundation::Status FetchedResultsController::performFetch() {
    if (!context_) return foundation::Error{"store", 134060, "no context"};
    // Guards against a second observer when performFetch is called again, which would run
    // contextDidChange twice per change. Registration comes ahead of the fetch and stays in place
    // if the fetch fails.
    if (!token_) {
        token_ = foundation::NotificationCenter::defaultCenter().addObserver(
            ContextObjectsDidChangeNotification, context_.get(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                // The pointer form of any_cast gives null for a payload of another type instead of
                // throwing, and the shared pointer inside may itself be null; both cases are
                // ignored.
                if (const auto* c = std::any_cast<std::shared_ptr<const ContextChanges>>(&n.object))
                    if (*c) contextDidChange(**c);
            });
    }
    // A long list shown a screen at a time: its keys now, its objects as they are shown.
    const bool byKeys = request_.fetchBatchSize() > 0 &&
                        request_.resultType() == FetchRequest::ResultType::ManagedObject &&
                        sectionNameKeyPath_.empty() && !sectionNameProvider_;
    // The result type is changed on a copy, because contextDidChange fetches with request_ again
    // and reads objects, not IDs, from the answer.
    FetchRequest request = request_;
    if (byKeys) request.setResultType(FetchRequest::ResultType::ManagedObjectID);
    foundation::Result<FetchResult> r = foundation::Error{};
    context_->performAndWait([&] { r = context_->executeFetchRequest(request); });
    // A failed fetch leaves the rows, the sections and keysOnly_ of the previous fetch as they
    // were.
    if (!r) {
        static const foundation::Logger log("store", "FetchedResultsController");
        log.error("performFetch failed: " + r.error().message);
        return r.error();
    }
    keysOnly_ = byKeys;
    if (byKeys) {
        keys_ = std::move(r->objectIDs);
        // Slot i of made_ belongs to key i, so the two vectors must keep the same length; null
        // marks a row whose object has not been made.
        made_.assign(keys_.size(), nullptr);
        objects_.clear();
        sections_.clear();
        sectionStarts_.clear();
        return foundation::okStatus();
    }
    keys_.clear();
    made_.clear();
    objects_ = std::move(r->objects);
    rebuildSections();
    return foundation::okStatus();
}

// Switches from keys to objects for good, until another performFetch. It is const because the
// const accessors call it, and it changes the representation rather than the request's result.
void FetchedResultsController::makeAll() const {
    if (!keysOnly_) return;
    keysOnly_ = false;
    std::vector<ManagedObjectPtr> all;
    // IDs whose object has been deleted are left out of the answer, so the list can come out
    // shorter than the key count was.
    context_->performAndWait([&] { all = context_->objectsWithIDs(keys_); });
    keys_.clear();
    made_.clear();
    objects_ = std::move(all);
    const_cast<FetchedResultsController*>(this)->rebuildSections();
}

// The reference is to the member itself: the next performFetch or context change replaces its
// contents, so iterators into it must not be kept across either.
const std::vector<ManagedObjectPtr>& FetchedResultsController::fetchedObjects() const {
    makeAll();
    return objects_;
}

const std::vector<FetchedResultsSectionInfo>& FetchedResultsController::sections() const {
    makeAll();
    return sections_;
}

// Keys-only rows count as one section. Before the first fetch the answer is 0.
std::size_t FetchedResultsController::numberOfSections() const {
    return keysOnly_ ? 1 : sections_.size();
}

std::size_t FetchedResultsController::numberOfObjectsInSection(std::size_t section) const {
    if (keysOnly_) return section == 0 ? keys_.size() : 0;
    return section < sections_.size() ? sections_[section].numberOfObjects() : 0;
}

// The provider wins when a key path is set as well. A nil value gives the empty name.
std::string FetchedResultsController::sectionName(const ManagedObject& object) const {
    if (sectionNameProvider_) return sectionNameProvider_(object);
    if (sectionNameKeyPath_.empty()) return {};
    auto v = object.valueForKeyPath(sectionNameKeyPath_);
    return v.isNil() ? std::string() : v.stringValue();
}

void FetchedResultsController::rebuildSections() {
    sections_.clear();
    sectionStarts_.clear();
    // Without section names there is one unnamed section, even for an empty list.
    if (sectionNameKeyPath_.empty() && !sectionNameProvider_) {
        sections_.push_back({"", objects_});
        sectionStarts_.push_back(0);
        return;
    }
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        std::string name = sectionName(*objects_[i]);
        // A section is a run of neighbours with the same name, so the sort order has to bring
        // equal names together. Names A, A, B give two sections starting at 0 and 2; A, B, A would
        // give three, two of them named A.
        if (sections_.empty() || sections_.back().name != name) {
            sections_.push_back({name, {}});
            sectionStarts_.push_back(i);
        }
        sections_.back().objects.push_back(objects_[i]);
    }
}

ManagedObjectPtr FetchedResultsController::objectAtIndexPath(const IndexPath& ip) const {
    if (keysOnly_) {
        if (ip.section != 0 || ip.row >= keys_.size()) return nullptr;
        if (!made_[ip.row]) {
            // The row's batch, made together so that its rows are read in one statement.
            const std::size_t size = request_.fetchBatchSize();
            // With a batch size of 20, 50 keys and row 45, start is 45 / 20 * 20 = 40 and end is
            // min(50, 60) = 50. The size cannot be 0 here, since performFetch sets keysOnly_ just
            // for a batch size above 0.
            const std::size_t start = ip.row / size * size;
            const std::size_t end = std::min(keys_.size(), start + size);
            std::vector<ManagedObjectID> ids;
            std::vector<std::size_t> at;
            // Rows already made keep their object; at remembers which row each requested ID came
            // from.
            for (std::size_t i = start; i < end; ++i)
                if (!made_[i]) {
                    ids.push_back(keys_[i]);
                    at.push_back(i);
                }
            std::vector<ManagedObjectPtr> objects;
            context_->performAndWait([&] { objects = context_->objectsWithIDs(ids); });
            // An object deleted meanwhile is left out of the answer: match by ID.
            std::size_t next = 0;
            // Both lists run in the same order, so one forward pass is enough. For ids a, b, c and
            // an answer of a, c: a fills the first slot, next skips b, and c fills the third.
            for (auto& o : objects) {
                while (next < ids.size() && ids[next] != o->objectID()) ++next;
                if (next == ids.size()) break;
                made_[at[next++]] = std::move(o);
            }
        }
        // Still null if the object was gone. The empty slot makes the next call for this row ask
        // the context again.
        return made_[ip.row];
    }
    if (ip.section >= sections_.size() || ip.row >= sections_[ip.section].objects.size())
        return nullptr;
    return sections_[ip.section].objects[ip.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(
    const ManagedObjectPtr& object) const {
    // In either form this is a linear search that ends at the first match, and in the keys form it
    // makes no objects. Comparing IDs also finds the row when the caller holds another instance of
    // the same object.
    if (!object) return std::nullopt;
    if (keysOnly_) {
        for (std::size_t r = 0; r < keys_.size(); ++r)
            if (keys_[r] == object->objectID()) return IndexPath{0, r};
        return std::nullopt;
    }
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
            if (sections_[s].objects[r] == object ||
                sections_[s].objects[r]->objectID() == object->objectID())
                return IndexPath{s, r};
    return std::nullopt;
}

bool FetchedResultsController::before(const ManagedObjectPtr& a, const ManagedObjectPtr& b) const {
    for (const auto& s : request_.sortDescriptors()) {
        int c = s.compareObjects(*a, *b);
        if (c) return c < 0;
    }
    // Objects equal under every sort descriptor are ordered by ID, so that two different objects
    // do not tie and their order does not vary from one merge to the next.
    return a->objectID() < b->objectID();
}

// Updates of keys that the request neither filters nor sorts by (a station's song title in a
// list of stations) leave the rows and their order as they are, so a limited list need not
// be fetched again. Judged by the keys' names in the predicate's text and the sort keys, so a
// key path through a relationship (or a key that only looks alike) fetches again.
bool FetchedResultsController::keepsRowsInPlace(const ContextChanges& changes) const {
    // An insertion or a deletion can push a row over the limit or pull one in, whichever keys are
    // involved.
    if (!changes.inserted.empty() || !changes.deleted.empty()) return false;
    const Predicate& predicate = request_.predicate();
    if (!predicate.isValid()) return false;
    const std::string filter = predicate.isEmpty() ? std::string() : predicate.predicateFormat();
    for (const auto& id : changes.updated) {
        // An updated object with no list of changed keys could have changed in any of them, so it
        // counts as a possible move.
        const auto it = changes.changedKeys.find(id);
        if (it == changes.changedKeys.end() || it->second.empty()) return false;
        for (const auto& key : it->second) {
            if (key.empty() || filter.find(key) != std::string::npos) return false;
            for (const auto& sort : request_.sortDescriptors())
                if (sort.key().find(key) != std::string::npos) return false;
        }
    }
    return true;
}

void FetchedResultsController::contextDidChange(const ContextChanges& changes) {
    // Changes are merged into the whole list.
    makeAll();
    // The old state has to be captured before objects_ and sections_ are replaced. Sections are
    // consecutive runs of objects_, so oldPaths[i] is the path of objects_[i]: with sections of 2
    // and 1 rows, index 2 has the path {1, 0}.
    std::unordered_map<ManagedObjectID, std::size_t, ManagedObjectIDHash> oldIndex;
    std::vector<IndexPath> oldPaths;
    oldPaths.reserve(objects_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r) oldPaths.push_back({s, r});
    for (std::size_t i = 0; i < objects_.size(); ++i) oldIndex[objects_[i]->objectID()] = i;
    auto oldObjects = objects_;
    auto oldSections = sections_;

    std::unordered_set<ManagedObjectID, ManagedObjectIDHash> affected;
    for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
        for (const auto& id : *list) affected.insert(id);
    std::unordered_set<ManagedObjectID, ManagedObjectIDHash> updatedIDs(changes.updated.begin(),
                                                                        changes.updated.end());

    if (request_.fetchLimit()) {
        // A limited list can pull in rows from the store: fetch again and compare.
        if (!keepsRowsInPlace(changes)) {
            foundation::Result<FetchResult> r = foundation::Error{};
            context_->performAndWait([&] { r = context_->executeFetchRequest(request_); });
            // When the refetch fails the old list stays and the delegate hears nothing.
            if (!r) return;
            objects_ = std::move(r->objects);
        }
    } else {
        // Each affected object is taken out first, and an inserted or updated one comes back
        // through incoming if it passes the predicate. An update can thus add, drop or move a row.
        // What remains in kept holds its old relative order, which the merge relies on.
        std::vector<ManagedObjectPtr> kept;
        kept.reserve(objects_.size() + changes.inserted.size());
        for (auto& o : objects_)
            if (!affected.count(o->objectID()) && !o->isDeleted() && o->managedObjectContext())
                kept.push_back(o);
        std::vector<ManagedObjectPtr> incoming;
        context_->performAndWait([&] {
            for (const auto* list : {&changes.inserted, &changes.updated}) {
                for (const auto& id : *list) {
                    // The entity name must equal the request's; other objects are skipped before
                    // they are looked up.
                    if (id.entity() == nullptr || id.entityName() != request_.entityName())
                        continue;
                    auto obj = context_->objectWithID(id);
                    if (!obj || obj->isDeleted() || !obj->managedObjectContext()) continue;
                    if (request_.predicate().evaluateWithObject(*obj)) incoming.push_back(obj);
                }
            }
        });
        std::sort(incoming.begin(), incoming.end(),
                  [this](const auto& a, const auto& b) { return before(a, b); });
        std::vector<ManagedObjectPtr> merged;
        merged.reserve(kept.size() + incoming.size());
        // std::merge needs both inputs ordered by the comparison it is given, so the sort above
        // and this call must go on using the same before().
        std::merge(kept.begin(), kept.end(), incoming.begin(), incoming.end(),
                   std::back_inserter(merged),
                   [this](const auto& a, const auto& b) { return before(a, b); });
        objects_ = std::move(merged);
    }
    rebuildSections();

    // Work out what the delegate hears.
    std::unordered_map<ManagedObjectID, std::size_t, ManagedObjectIDHash> newIndex;
    std::vector<IndexPath> newPaths;
    newPaths.reserve(objects_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r) newPaths.push_back({s, r});
    for (std::size_t i = 0; i < objects_.size(); ++i) newIndex[objects_[i]->objectID()] = i;

    // A path in from refers to the old sections and one in to refers to the new ones; they must
    // not be mixed.
    struct ObjectChange {
        ManagedObjectPtr object;
        std::optional<IndexPath> from, to;
        FetchedResultsChangeType type;
    };
    std::vector<ObjectChange> objectChanges;
    for (std::size_t i = 0; i < oldObjects.size(); ++i)
        if (!newIndex.count(oldObjects[i]->objectID()))
            objectChanges.push_back(
                {oldObjects[i], oldPaths[i], std::nullopt, FetchedResultsChangeType::Delete});
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const auto& id = objects_[i]->objectID();
        auto it = oldIndex.find(id);
        if (it == oldIndex.end()) {
            objectChanges.push_back(
                {objects_[i], std::nullopt, newPaths[i], FetchedResultsChangeType::Insert});
        } else if (updatedIDs.count(id)) {
            IndexPath from = oldPaths[it->second], to = newPaths[i];
            // The path alone can hide a move: if the sole object of section A is renamed into a
            // new section B, it is at {0, 0} before and after. Rows merely shifted by others are
            // not reported, because just updated IDs reach this branch.
            bool moved = from != to || oldSections[from.section].name != sections_[to.section].name;
            objectChanges.push_back(
                {objects_[i], from, moved ? std::optional<IndexPath>(to) : std::nullopt,
                 moved ? FetchedResultsChangeType::Move : FetchedResultsChangeType::Update});
        }
    }
    // Sections are matched by name, not by index. A Delete carries the index in the old list, an
    // Insert the index in the new one.
    std::vector<std::pair<std::size_t, FetchedResultsChangeType>> sectionChanges;
    auto hasSection = [](const std::vector<FetchedResultsSectionInfo>& list,
                         const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.name == name; });
    };
    for (std::size_t s = 0; s < oldSections.size(); ++s)
        if (!hasSection(sections_, oldSections[s].name))
            sectionChanges.push_back({s, FetchedResultsChangeType::Delete});
    for (std::size_t s = 0; s < sections_.size(); ++s)
        if (!hasSection(oldSections, sections_[s].name))
            sectionChanges.push_back({s, FetchedResultsChangeType::Insert});
    if (objectChanges.empty() && sectionChanges.empty()) return;
    // The rows are already up to date here, so a controller without a delegate still follows its
    // context.
    if (!delegate_) return;
    // The new rows are in place before this first call, so a delegate that queries the controller
    // from any of the callbacks sees the new content. Section changes are sent ahead of object
    // changes.
    delegate_->controllerWillChangeContent(*this);
    for (const auto& [s, type] : sectionChanges)
        delegate_->controllerDidChangeSection(
            *this, type == FetchedResultsChangeType::Delete ? oldSections[s] : sections_[s], s,
            type);
    for (const auto& c : objectChanges)
        delegate_->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    delegate_->controllerDidChangeContent(*this);
}

}  // namespace store
