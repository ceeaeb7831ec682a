/*
 * Adds an action owned by the menu; the menu is also the connection's context, so the callback
 * goes with it.
 */
#include "FindSettingsAction.h"
#include "WindowWords.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

QAction* AddFindSettingsAction(QMenu& Menu, std::function<void()> Run) {
    QAction* action = Menu.addAction(WindowWords::tr("Find settings…"));
    action->setObjectName(QStringLiteral("FindSettingsAction"));
    QObject::connect(action, &QAction::triggered, &Menu, [Run = std::move(Run)] { Run(); });
    return action;
}
