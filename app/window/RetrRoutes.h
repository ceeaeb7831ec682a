#pragma once
// What each RETR the window sent was for: the log pane (Retr) or a message
// view, in the order sent. The session answers in that order, so the front
// route belongs to the next reply to RETR.

#include <QPointer>
#include <deque>
#include <map>

#include "MessageView.h"

struct TRetrRoutes {
    struct TRoute {
        bool ForView = false;
        QPointer<TMessageView> View;  // null once that view has been closed
    };
    std::deque<TRoute> Sent;
    std::map<int, QPointer<TMessageView>> Open;  // the view of each message number
};
