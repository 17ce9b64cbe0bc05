/*
 * Builds the process's one set of media commands; the constructor runs the same reset the tests
 * use, so a new center and a reset one start alike.
 */
#include "media/RemoteCommandCenter.h"

namespace media {

RemoteCommandCenter& RemoteCommandCenter::sharedCommandCenter() {
    static auto* center = new RemoteCommandCenter();  // lives until exit
    return *center;
}

RemoteCommandCenter::RemoteCommandCenter() { resetForTesting(); }

void RemoteCommandCenter::resetForTesting() {
    for (RemoteCommand* c : {&play_, &pause_, &stop_, &toggle_, &next_, &previous_, &skipForward_,
                             &skipBackward_, &changePosition_}) {
        c->removeAllTargets();
        c->setEnabled(true);
    }
    // Unlike the others, this one starts disabled, hence its place outside the loop.
    changeRate_.removeAllTargets();
    changeRate_.setEnabled(false);
    skipForward_.setPreferredIntervals({15});
    skipBackward_.setPreferredIntervals({15});
    changeRate_.setSupportedPlaybackRates({0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f});
}

}  // namespace media
