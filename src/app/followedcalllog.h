// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/calltracker.h"
#include "network/followedhistory.h"

#include <QString>

namespace korvanel::app {

// The followed Korvanel's topic a call came from; empty for the calls of other sources.
QString followedTopic(const monitor::CallId& id);

// A followed desk's calls go to the call tracker as observed calls (recorded, never raising,
// ending or showing an alarm), under a source of their own per topic, for the history.
void recordFollowedCall(monitor::CallTracker& calls, const QString& topic,
                        const network::FollowedCallNews& news);

}  // namespace korvanel::app
