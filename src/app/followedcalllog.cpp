// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/followedcalllog.h"

namespace korvanel::app {

namespace {

// Followed calls are a source of their own per topic, apart from the line's and the router's
// whatever the topic is called.
const QString kFollowedSource = QStringLiteral("mqtt:");

}  // namespace

// The topic is whatever follows the prefix: a source of "mqtt:" plus "hall" gives "hall", while a
// line or router source, lacking the prefix, gives an empty string.
QString followedTopic(const monitor::CallId& id) {
    return id.source.startsWith(kFollowedSource) ? id.source.mid(kFollowedSource.size())
                                                 : QString();
}

void recordFollowedCall(monitor::CallTracker& calls, const QString& topic,
                        const network::FollowedCallNews& news) {
    using Kind = network::FollowedCallNews::Kind;
    // The topic is part of the source, so equal news ids from two followed desks name two
    // different calls.
    const monitor::CallId id{kFollowedSource + topic, news.id};
    if (news.kind == Kind::Call) {
        // A later report of a call the tracker does not know, say one whose first report was
        // missed, is dropped rather than starting a call midway.
        if (!news.isNew && !calls.find(id)) {
            return;
        }
        monitor::CallerReport report;
        if (news.caller.kind != monitor::CallerInfo::Number::None) {
            report.kind = news.caller.kind;
            report.number = news.caller.number;
        }
        if (!news.caller.name.isEmpty()) {
            report.name = news.caller.name;
        }
        // Complete only when a number kind came; a name alone leaves the caller incomplete.
        report.complete = report.kind.has_value();
        if (news.isNew) {
            calls.ring(id, monitor::kObservedStyle);
        }
        if (report.kind || report.name) {
            calls.callerReport(id, report, monitor::kObservedStyle);
        }
        calls.ringsCounted(id, news.rings);
        return;
    }
    if (!calls.find(id)) {
        return;
    }
    switch (news.kind) {
        case Kind::AnsweredHere:
            calls.answeredHere(id);
            break;
        case Kind::AnsweredElsewhere:
            calls.answeredElsewhere(id, news.answeredAt);
            break;
        case Kind::Blocked:
            calls.markBlocked(id);
            break;
        // An unheard call returns before ended(), which every other known call reaches, kinds
        // without a case of their own included.
        case Kind::Unheard:
            calls.endedUnheard(id);
            return;
        default:
            break;
    }
    calls.ended(id);
}

}  // namespace korvanel::app
