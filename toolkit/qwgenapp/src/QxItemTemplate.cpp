/*
 * Keeps a registry of named templates that give scene nodes their icon, context menu and property
 * pages. RegisterBases fills in the built-in ones, Add makes further ones, and ForNode picks one
 * for a node, first by asking the scene's event sinks for a name, then by the node's kind. The
 * registry owns the templates, so pointers handed out are good until RemoveAll.
 */
#include "qwgenapp/QxItemTemplate.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace {

std::map<std::string, std::unique_ptr<QxItemTemplate>>& QxTemplates() {
    static std::map<std::string, std::unique_ptr<QxItemTemplate>> templates;
    return templates;
}

// A plain square icon of a colour: the bases' own look.
QIcon QxTemplateSwatch(QColor fill) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(fill);
    p.drawRect(2, 2, 11, 11);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

QxItemTemplate::QxItemTemplate(std::string name, std::string base)
    : m_sName(std::move(name)), m_sBase(std::move(base)) {}

QxItemTemplate::~QxItemTemplate() = default;

void QxItemTemplate::SetMenu(QMenu* menu, int submenu) {
    if (menu && submenu >= 0) {
        // With three actions, submenu 1 takes the second action's menu and submenu 3 gives null,
        // as does an action without a menu. A negative number keeps the whole menu.
        const QList<QAction*> actions = menu->actions();
        menu = submenu < actions.size() ? actions[submenu]->menu() : nullptr;
    }
    m_pMenu = menu;
}

// Here, where QMenu is complete: the guarded pointer's cast to it needs it.
QMenu* QxItemTemplate::GetMenu() const {
    return m_pMenu;
}

QIcon QxItemTemplate::CreateTemplateIcon(const QImage& picture, const std::vector<QColor>& from,
                                         const std::vector<QColor>& to) {
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Colours are paired by position, and entries without a partner are ignored. Alpha is
            // kept: with red to blue, 0x80FF0000 becomes 0x800000FF. The first match ends the
            // search, so a replaced colour is not replaced again by a later pair.
            for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
                if ((pixel & 0xFFFFFF) == (from[i].rgb() & 0xFFFFFF)) {
                    image.setPixel(x, y, (pixel & 0xFF000000) | (to[i].rgb() & 0xFFFFFF));
                    break;
                }
        }
    return QIcon(QPixmap::fromImage(image));
}

QxItemTemplate* QxItemTemplate::Find(const std::string& name) {
    auto it = QxTemplates().find(name);
    return it == QxTemplates().end() ? nullptr : it->second.get();
}

QxItemTemplate* QxItemTemplate::Add(const std::string& name, const std::string& base) {
    auto& slot = QxTemplates()[name];
    // A name already present keeps its template, and the base passed now is ignored.
    if (!slot)
        slot = std::make_unique<QxItemTemplate>(name, base);
    return slot.get();
}

void QxItemTemplate::RegisterBases() {
    const struct {
        const char* name;
        QColor color;
    } bases[] = {
        {"qxiModelList", QColor(180, 180, 200)},   {"qxiGeometryList", QColor(150, 200, 150)},
        {"qxiDisplayList", QColor(200, 170, 120)}, {"qxiDisplayListGroup", QColor(230, 210, 120)},
        {"qxiBox", QColor(120, 160, 220)},
    };
    for (const auto& b : bases) {
        QxItemTemplate* t = Add(b.name, b.name);
        // An icon set earlier stays, so calling this again changes nothing.
        if (t->m_Icon.isNull())
            t->m_Icon = QxTemplateSwatch(b.color);
    }
}

void QxItemTemplate::RemoveAll() {
    QxTemplates().clear();
}

QxItemTemplate* QxItemTemplate::ForNode(QxNode* node) {
    if (!node)
        return nullptr;
    std::string name;
    QxScene* scene = node->GetScene();
    scene->Ask([&](QxEvents& e) { return e.OnGetNodeItemTemplateName(node, name) ? 0 : 1; });
    // A name that is not registered falls through to the choice by kind, just like no name at all.
    if (QxItemTemplate* t = name.empty() ? nullptr : Find(name))
        return t;
    if (node->GetType() == QxNode::kTypeBox)
        return Find("qxiBox");
    if (node->GetType() == QxNode::kTypePolygonList)
        return Find("qxiGeometryList");
    // Order matters here: a group is recognised before IsModel is asked. The result is null if the
    // bases were not registered.
    if (node->GetSubType() == QxNode::kSubGroup)
        return Find("qxiDisplayListGroup");
    if (node->IsModel())
        return Find("qxiModelList");
    return Find("qxiDisplayList");
}

void QxItemTemplate::AddPropertyPage(const std::string& title, PageFactory factory) {
    m_Pages.push_back({title, std::move(factory)});
}

QWidget* QxItemTemplate::MakePropertyPage(int i, QxNode* node, QWidget* parent) const {
    // A page number out of range or an empty factory gives null, so callers have to check the
    // result.
    if (i < 0 || i >= GetPropertyPageCount() || !m_Pages[std::size_t(i)].factory)
        return nullptr;
    return m_Pages[std::size_t(i)].factory(node, parent);
}
