// Opening a message view from the grid, and the RETR that fetches its
// message. Retr (the button) and the views share the component's one
// OnRetrRecv: each RETR sent is noted with what it was for, in the order
// sent, and replies come back in that order.

#include <QAbstractItemView>
#include "WindowWords.h"
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "MainF.h"
#include "MessageView.h"

namespace {

// Enter on the grid opens the selected row's message.
class TEnterFilter : public QObject {
public:
    TEnterFilter(QObject* Parent, std::function<void()> Open) : QObject(Parent), FOpen(std::move(Open)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FOpen();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FOpen;
};

const char* const kSessionEnded = QT_TRANSLATE_NOOP("window", "The session ended before the message arrived.");

}  // namespace

void TMainForm::BindMessageViews() {
    QAbstractItemView* grid = StringGrid1;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { OpenMessageView(StringGrid1->Row()); });
    grid->installEventFilter(new TEnterFilter(grid, [this] { OpenMessageView(StringGrid1->Row()); }));
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& At) {
        const QModelIndex index = grid->indexAt(At);
        if (!index.isValid()) return;
        grid->setCurrentIndex(index);
        QMenu menu(this);
        QAction* view = menu.addAction(WindowWords::tr("View"));
        view->setEnabled(Button3->isEnabled());
        if (menu.exec(grid->viewport()->mapToGlobal(At)) == view) OpenMessageView(StringGrid1->Row());
    });
}

TMessageView* TMainForm::OpenMessageView(int Number) {
    // Messages are fetched only within a session, as Retr does.
    if (!Button3->isEnabled()) return nullptr;
    QPointer<TMessageView>& open = FRetrRoutes.Open[Number];
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* view = new TMessageView(Number, this);
    view->SetSettingsPath(FSettings.Path());
    open = view;
    view->show();
    SendRetr(Number, view);
    return view;
}

void TMainForm::SendRetr(int Number, TMessageView* View) {
    const TRetrRoutes::TRoute route{View != nullptr, View};
    SendInTurn([this, Number, route] {
        const std::size_t before = KrPop3List1->Outstanding();
        FRetrRoutes.Sent.push_back(route);
        KrPop3List1->Retr(Number);
        // Not taken (the session is over): no reply will come for it.
        if (KrPop3List1->Outstanding() <= before && !FRetrRoutes.Sent.empty()) {
            FRetrRoutes.Sent.pop_back();
            if (route.View) route.View->ShowFailure(WindowWords::tr(kSessionEnded));
        }
    });
}

bool TMainForm::RetrForView(const std::string& Answer, bool IsAnswer) {
    if (FRetrRoutes.Sent.empty()) return false;
    const TRetrRoutes::TRoute route = FRetrRoutes.Sent.front();
    FRetrRoutes.Sent.pop_front();
    if (!route.ForView) return false;
    // The command and the server's status line; the message is the view's.
    const std::size_t lineEnd = Answer.find("\r\n");
    AppendLog("RETR\r\n" + Answer.substr(0, lineEnd) + "\r\n");
    if (route.View) route.View->ShowReply(Answer, IsAnswer, !RadioButton1->isChecked());
    return true;
}

// The session is over: no reply will come, for a RETR sent or one still
// waiting its turn.
void TMainForm::DropRetrRequests() {
    FRetrRoutes.Sent.clear();
    for (const auto& [number, view] : FRetrRoutes.Open) {
        if (view && view->AwaitingReply()) view->ShowFailure(WindowWords::tr(kSessionEnded));
    }
}
