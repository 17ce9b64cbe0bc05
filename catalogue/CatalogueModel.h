#pragma once
// The catalogue's object model "Model": stations and podcasts, episodes, streams, songs,
// genres, topics, named lists, cached search results and the listener's own collections.
// Key names are the store format; every part of the app addresses objects by them.
#include <memory>

namespace store {
class Model;
}

namespace tunora {

class CatalogueModel {
public:
    static constexpr const char* kModelName = "Model";
    static constexpr const char* kStoreFileName = "Model.sqlite";

    // The model, built once for the process.
    static std::shared_ptr<const store::Model> model();
};

}  // namespace tunora
