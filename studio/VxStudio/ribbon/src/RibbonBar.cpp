#include "VxRibbon/RibbonBar.h"

int CVxRibbonElement::GetState() const {
    return (enabled ? kEnabled : 0) | (checked ? kChecked : 0) | (visible ? kVisible : 0) |
           (highlighted ? kHighlighted : 0) | (pressed ? kPressed : 0) |
           (droppedDown ? kDroppedDown : 0);
}

std::string CVxRibbonElement::SelectedText() const {
    if (selected < 0 || selected >= int(items.size()))
        return {};
    return items[std::size_t(selected)];
}

bool CVxRibbonElement::SelectText(const std::string& itemText) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == itemText) {
            selected = int(i);
            return true;
        }
    return false;
}

CVxRibbonCategory& CVxRibbonBar::AddCategory(const std::string& name, int data) {
    m_Categories.push_back(std::make_unique<CVxRibbonCategory>());
    m_Categories.back()->name = name;
    m_Categories.back()->data = data;
    if (m_nActive == 0)
        m_nActive = 1;
    return *m_Categories.back();
}

CVxRibbonCategory* CVxRibbonBar::GetCategory(int index) {
    if (index < 1 || index > int(m_Categories.size()))
        return nullptr;
    return m_Categories[std::size_t(index - 1)].get();
}

const CVxRibbonCategory* CVxRibbonBar::GetCategory(int index) const {
    if (index < 1 || index > int(m_Categories.size()))
        return nullptr;
    return m_Categories[std::size_t(index - 1)].get();
}

int CVxRibbonBar::FindCategoryByData(int data) const {
    for (std::size_t i = 0; i < m_Categories.size(); ++i)
        if (m_Categories[i]->data == data)
            return int(i) + 1;
    return 0;
}

bool CVxRibbonBar::SetActiveCategory(int index) {
    const CVxRibbonCategory* c = GetCategory(index);
    if (!c || !c->visible)
        return false;
    if (m_nActive != index) {
        m_nActive = index;
        Notify(Change::ActiveCategory);
    }
    return true;
}

void CVxRibbonBar::ShowCategory(int index, bool show) {
    CVxRibbonCategory* c = GetCategory(index);
    if (!c || c->visible == show)
        return;
    c->visible = show;
    Notify(Change::Layout);
}

CVxRibbonElement* CVxRibbonBar::FindElement(int category, int id) {
    auto search = [id](CVxRibbonCategory* c) -> CVxRibbonElement* {
        if (!c)
            return nullptr;
        for (CVxRibbonPanel& p : c->panels)
            for (CVxRibbonElement& e : p.elements)
                if (e.id == id && e.visible)
                    return &e;
        return nullptr;
    };
    if (category != -1)
        return search(GetCategory(category));
    if (CVxRibbonElement* e = search(GetCategory(m_nActive)))
        return e;
    for (int i = 1; i <= GetCategoryCount(); ++i)
        if (CVxRibbonElement* e = search(GetCategory(i)))
            return e;
    return nullptr;
}

std::vector<CVxRibbonElement*> CVxRibbonBar::FindAll(int id) {
    std::vector<CVxRibbonElement*> out;
    for (auto& c : m_Categories)
        for (CVxRibbonPanel& p : c->panels)
            for (CVxRibbonElement& e : p.elements)
                if (e.id == id)
                    out.push_back(&e);
    return out;
}

void CVxRibbonBar::Notify(Change change) {
    if (m_Listener)
        m_Listener(change);
}
