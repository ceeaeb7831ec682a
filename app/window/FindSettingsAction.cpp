#include "FindSettingsAction.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

QAction* AddFindSettingsAction(QMenu& Menu, std::function<void()> Run) {
    QAction* action = Menu.addAction(QCoreApplication::translate("TMainForm", "Find settings…"));
    action->setObjectName(QStringLiteral("FindSettingsAction"));
    QObject::connect(action, &QAction::triggered, &Menu, [Run = std::move(Run)] { Run(); });
    return action;
}
