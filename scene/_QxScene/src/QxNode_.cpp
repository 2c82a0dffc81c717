/*
 * Maintains a tree of nodes, each owning a record with its links, file name, matrix and user data.
 * A node enters the registry under its ID when built and leaves it when destroyed, taking its
 * whole subtree along. LinkUnder and Unlink keep the sibling chain and the parent's first and last
 * child consistent, and inserting and reparenting go through them. File names and placements are
 * worked out by climbing the parents.
 */
#include "_QxScene/QxNode_.h"

#include "LightDocument.h"
#include "PathFunctions.h"

#include <cstdio>
#include <cstdlib>

// A marker address that is only compared here, never dereferenced. It asks LinkUnder to append,
// whereas a null `after` puts the node first.
QxNode_* const QxNode_::kAfterLast = reinterpret_cast<QxNode_*>(~std::uintptr_t(0));

namespace {

// A decimal integer at the start of `text` (blanks and a sign allowed); false
// when no digit is there.
bool ReadDecimal(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str();
}

} // namespace

QxNode_::QxNode_(std::unique_ptr<QxNodeInfo> record)
    : m_pInfo(record ? std::move(record) : std::make_unique<QxNodeInfo>()) {
    char id[32];
    // The node's address serves as its ID, which makes it unique among living nodes.
    std::snprintf(id, sizeof id, "%p", static_cast<void*>(this));
    m_pInfo->m_ID.SetString(id);
    // A record passed in may carry links of its own; the new node has to start detached.
    m_pInfo->m_pParent = m_pInfo->m_pFirstChild = m_pInfo->m_pLastChild = nullptr;
    m_pInfo->m_pPrev = m_pInfo->m_pNext = nullptr;
    Light().registry.Enter(id, this);
}

QxNode_::~QxNode_() {
    Light().registry.Leave(m_pInfo->m_ID.GetString());
    Light().document.ForgetRoot(this);
    Unlink();
    // The first child is read again each round, since deleting a child moves this pointer on to
    // the next sibling.
    while (QxNode_* child = m_pInfo->m_pFirstChild)
        delete child; // unlinks itself
}

// The node must have been created with new, and neither it nor its descendants may be used after
// this call.
QxError QxNode_::RemoveNode() {
    delete this;
    return QxErrorNone;
}

// Takes the node out of its sibling chain but keeps its children, so a subtree moves as a whole.
// At either end of the chain the parent's first or last child pointer is corrected instead of a
// sibling's.
void QxNode_::Unlink() {
    QxNodeInfo& i = *m_pInfo;
    if (i.m_pPrev)
        i.m_pPrev->m_pInfo->m_pNext = i.m_pNext;
    else if (i.m_pParent)
        i.m_pParent->m_pInfo->m_pFirstChild = i.m_pNext;
    if (i.m_pNext)
        i.m_pNext->m_pInfo->m_pPrev = i.m_pPrev;
    else if (i.m_pParent)
        i.m_pParent->m_pInfo->m_pLastChild = i.m_pPrev;
    i.m_pParent = i.m_pPrev = i.m_pNext = nullptr;
}

// Expects a node that is currently detached; its old neighbours are not updated here.
void QxNode_::LinkUnder(QxNode_* parent, const QxNode_* after) {
    QxNodeInfo& p = *parent->m_pInfo;
    QxNode_* prev = nullptr;
    // The marker must be tested first, because the next condition dereferences `after`. A node
    // that is not a child of this parent also means append.
    if (after == kAfterLast || (after && after->GetParentNode() != parent) || after == this)
        prev = p.m_pLastChild;
    else
        prev = const_cast<QxNode_*>(after);
    QxNodeInfo& i = *m_pInfo;
    i.m_pParent = parent;
    i.m_pPrev = prev;
    // Must be read before the links below are overwritten. With children A and B, `after` = A
    // gives A and B as neighbours; null gives none before and A after.
    i.m_pNext = prev ? prev->m_pInfo->m_pNext : p.m_pFirstChild;
    if (prev)
        prev->m_pInfo->m_pNext = this;
    else
        p.m_pFirstChild = this;
    if (i.m_pNext)
        i.m_pNext->m_pInfo->m_pPrev = this;
    else
        p.m_pLastChild = this;
}

QxError QxNode_::SetParentNode(QxNode_* parent, const QxNode_* after) {
    if (!parent)
        return QxErrorFailed;
    // Success without any move: `after` is ignored, so this call cannot reorder siblings.
    if (parent == GetParentNode())
        return QxErrorNone;
    // Linking a node under itself or its own descendant would cut the subtree
    // off the tree in a loop.
    for (const QxNode_* n = parent; n; n = n->GetParentNode())
        if (n == this)
            return QxErrorFailed;
    Unlink();
    LinkUnder(parent, after);
    return QxErrorNone;
}

QxError QxNode_::GetPropertyFileName(std::string& out) const {
    out = GetPropertyFileName();
    return QxErrorNone;
}

// A node without a file name of its own takes that of its nearest ancestor that has one.
std::string QxNode_::GetPropertyFileName() const {
    for (const QxNode_* n = this; n; n = n->GetParentNode())
        if (!n->m_pInfo->m_sFileName.empty())
            return n->m_pInfo->m_sFileName;
    return {};
}

QxError QxNode_::SetPropertyFileName(const char* path) {
    const std::string p = path ? path : "";
    const QxNode_* parent = GetParentNode();
    // A name equal to the inherited one is stored as empty, so the node keeps following its parent
    // if that name changes later.
    m_pInfo->m_sFileName = (parent && parent->GetPropertyFileName() == p) ? std::string() : p;
    return QxErrorNone;
}

QxError QxNode_::GetPropertyMatrix(QxMatrix& out) const {
    out = m_pInfo->m_Matrix;
    return QxErrorNone;
}

// Only a node with a file name of its own is scaled. A "Units" value of 25400 gives 25.4, and 1000
// gives 1.
float QxNode_::UnitsScale() const {
    std::string text;
    if (m_pInfo->m_sFileName.empty() || m_pInfo->m_Data.GetUserData("Units", text) != 0)
        return 1.0f;
    // The same range the tray's editor accepts: anything else is read as
    // millimetres there too, so both see one size.
    const long units = std::strtol(text.c_str(), nullptr, 10);
    return units > 0 && units <= 100000000 ? float(units) / 1000.0f : 1.0f;
}

// Applies the unit scale first, then the node's own matrix, then those of its ancestors from the
// inside out. The loop stops before the ancestor that has no parent, so the top node's matrix is
// left out.
QxMatrix QxNode_::TrayPlacement() const {
    QxMatrix m;
    const float units = UnitsScale();
    m.Scale(units, units, units);
    m *= m_pInfo->m_Matrix;
    for (const QxNode_* p = GetParentNode(); p && p->GetParentNode(); p = p->GetParentNode())
        m.Mult(p->m_pInfo->m_Matrix);
    return m;
}

QxError QxNode_::SetPropertyMatrix(const QxMatrix& m) {
    m_pInfo->m_Matrix = m;
    return QxErrorNone;
}

QxError QxNode_::GetPropertyUserData(const char* key, std::string& out) const {
    return QxError(m_pInfo->m_Data.GetUserData(key, out));
}

QxError QxNode_::GetPropertyUserData(const char* section, const char* key, std::string& out) const {
    return QxError(m_pInfo->m_Data.GetUserData(section, key, out));
}

QxError QxNode_::SetPropertyUserData(const char* key, const char* value) {
    return QxError(m_pInfo->m_Data.SetUserData(key, value));
}

QxError QxNode_::SetPropertyUserData(const char* section, const char* key, const char* value) {
    return QxError(m_pInfo->m_Data.SetUserData(section, key, value));
}

QxError QxNode_::RemovePropertyUserData(const char* key) {
    return QxError(m_pInfo->m_Data.RemoveUserData(key));
}

QxError QxNode_::RemovePropertyUserData(const char* section, const char* key) {
    return QxError(m_pInfo->m_Data.RemoveUserData(section, key));
}

QxNodeType QxNode_::NodeType() const {
    switch (m_pInfo->m_nKind) {
    case 1:
        return QxNodeTypeGroup;
    case 2:
        return QxNodeTypeBox;
    default:
        return QxNodeTypeOther;
    }
}

// The order of the tests decides: a group without a parent is Top even if it has a file name, and
// a file name outranks the assembly mark.
QxNodeSubType QxNode_::NodeSubType() const {
    if (m_pInfo->m_nKind != 1)
        return QxNodeSubTypeOther;
    if (!GetParentNode())
        return QxNodeSubTypeTop;
    if (!m_pInfo->m_sFileName.empty())
        return QxNodeSubTypeFile;
    std::string assembly;
    long value = 0;
    if (m_pInfo->m_Data.GetUserData("VxAssembly", assembly) == 0 && ReadDecimal(assembly, value) &&
        value == 1)
        return QxNodeSubTypeAssembly;
    return QxNodeSubTypeGroup;
}

// Returns -1 when no status is stored; text that does not start with a number reads as 0.
int QxNode_::GetStatus() const {
    std::string text;
    long value = 0;
    if (m_pInfo->m_Data.GetUserData("Status", text) != 0 || text.empty())
        return -1;
    ReadDecimal(text, value);
    return int(value);
}

void QxNode_::SetStatus(int s) {
    const int current = GetStatus();
    // Bits accumulate: 4 set on top of 1 stores 5. A current value of -1 means none and is
    // replaced, because OR with -1 would stay -1. Bits are dropped only through ClearStatus.
    const int value = current <= 0 ? s : (s | current);
    m_pInfo->m_Data.SetUserData("Status", std::to_string(value).c_str());
}

void QxNode_::ClearStatus() {
    m_pInfo->m_Data.RemoveUserData("Status");
}

// Matrix and data are copied into the new node's record, so the caller keeps its own. The returned
// node belongs to the tree and is deleted along with its parent.
QxNode_* QxNode_::InsertFile(const char* path, const QxMatrix* matrix, const QxNodeData* data,
                             const QxNode_* after) {
    if (!path || !*path)
        return nullptr;
    const std::string file = GetUniversalName(path, nullptr);
    auto record = std::make_unique<QxNodeInfo>();
    record->m_sFileName = file;
    if (matrix)
        record->m_Matrix = *matrix;
    if (data)
        record->m_Data = *data;
    auto* node = new QxNode_(std::move(record));
    // Set after `data` was copied, so it replaces an "OrgFname" that came with it.
    node->SetPropertyUserData("OrgFname", file.c_str());
    node->LinkUnder(this, after);
    return node;
}

QxNode_* QxNode_::InsertGroupNode(const QxMatrix* matrix, const QxNodeData* data, QxNode_* after) {
    auto record = std::make_unique<QxNodeInfo>();
    if (matrix)
        record->m_Matrix = *matrix;
    if (data)
        record->m_Data = *data;
    auto* node = new QxNode_(std::move(record));
    // Likewise overrides a "State" copied from `data`.
    node->SetPropertyUserData("State", "4");
    node->LinkUnder(this, after);
    return node;
}
