/*
 * Gives a combo box an accessibility interface that reports its accessible name as the name and
 * the chosen text as the value. The first box constructed registers a factory with Qt; when Qt
 * then needs an interface for an object, it asks the factory, which answers for this class and
 * returns null otherwise, leaving other widgets to their usual interfaces.
 */
#include "zizedide_zorodi/ui/named_combo_box.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zorodi {

namespace {

class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        auto* combo = static_cast<QComboBox*>(widget());
        if (kind == QAccessible::Name) {
            return combo->accessibleName();
        }
        if (kind == QAccessible::Value) {
            return combo->currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // Press opens the list just as the show-menu action does; other actions go to the base
        // class.
        if (action == showMenuAction() || action == pressAction()) {
            static_cast<QComboBox*>(widget())->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Asked by class name before the toolkit's own factory is asked for QComboBox.
QAccessibleInterface* named_combo_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(NamedComboBox::staticMetaObject.className())) {
        if (auto* combo = qobject_cast<NamedComboBox*>(object)) {
            return new NamedComboAccessible(combo);
        }
    }
    return nullptr;
}

} // namespace

NamedComboBox::NamedComboBox(const QString& accessible_name, QWidget* parent) : QComboBox(parent) {
    // A function-local static runs its initializer once, so later boxes do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(named_combo_factory);
        return true;
    }();
    Q_UNUSED(installed);
    setEditable(false);
    setAccessibleName(accessible_name);
}

} // namespace zorodi
