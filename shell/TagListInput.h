#pragma once
// The configuration of the tag list a route opens ("StandardTableViewController" of
// "Modules"), set before its view loads, without the shell knowing the screen's class.
#include <optional>
#include <string>

namespace tunora {

class TagListInput {
public:
    virtual ~TagListInput() = default;
    virtual void setModuleContentType(unsigned long type) = 0;
    virtual void setListName(std::optional<std::string> name) = 0;
    virtual void setTagCategory(std::string category) = 0;
    virtual void setTagType(std::string type) = 0;
    virtual void setTagIsPodcast(bool podcast) = 0;
    virtual void setShouldGroupAlphabetically(bool group) = 0;
    virtual void setIsLongVersion(bool longVersion) = 0;
    // A tag to open as soon as the list shows.
    virtual void setSystemNameForAutoShow(std::optional<std::string> systemName) = 0;
};

}  // namespace tunora
