#pragma once
// Item templates: how a kind of node shows in the scene tree and which
// context menu it offers. Each template has a name and one of the bases
// "qxiModelList", "qxiGeometryList", "qxiDisplayList",
// "qxiDisplayListGroup", "qxiBox"; the bases exist from QxWinApp's start.
// A node's template is the one its sinks name (slot 49), else its base's.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class QxNode;

class QWGENAPP_API QxItemTemplate {
public:
    QxItemTemplate(std::string name, std::string base);
    ~QxItemTemplate();

    const std::string& GetName() const { return m_sName; }
    const std::string& GetBase() const { return m_sBase; }
    void SetIcon(const QIcon& icon) { m_Icon = icon; }
    const QIcon& GetIcon() const { return m_Icon; }
    // The context menu; submenu -1 takes the whole menu, else its popup of
    // that index. The template does not own it.
    void SetMenu(QMenu* menu, int submenu = -1);
    QMenu* GetMenu() const;
    // Pages the object property dialog shows for nodes of this template
    // (after its general page), made anew for each dialog on the node.
    using PageFactory = std::function<QWidget*(QxNode* node, QWidget* parent)>;
    void AddPropertyPage(const std::string& title, PageFactory factory);
    int GetPropertyPageCount() const { return int(m_Pages.size()); }
    const std::string& GetPropertyPageTitle(int i) const { return m_Pages[std::size_t(i)].title; }
    QWidget* MakePropertyPage(int i, QxNode* node, QWidget* parent) const;
    // An icon from `picture` with each colour of `from` replaced by the one
    // at the same place of `to`.
    static QIcon CreateTemplateIcon(const QImage& picture, const std::vector<QColor>& from,
                                    const std::vector<QColor>& to);

    // --- the process's templates ---
    static QxItemTemplate* Find(const std::string& name);
    static QxItemTemplate* Add(const std::string& name, const std::string& base);
    // The template a node shows with: what a sink names, else its base.
    static QxItemTemplate* ForNode(QxNode* node);
    static void RegisterBases();
    static void RemoveAll();

private:
    std::string m_sName, m_sBase;
    QIcon m_Icon;
    QPointer<QMenu> m_pMenu;
    struct Page {
        std::string title;
        PageFactory factory;
    };
    std::vector<Page> m_Pages;
};
