#include "VxJQClient/JQClientBase.h"

#include "BusLink.h"

CJQClientBase::CJQClientBase(std::unique_ptr<jqclient::BusLink> link) : m_pLink(std::move(link)) {}

CJQClientBase::~CJQClientBase() = default;

bool CJQClientBase::IsAvailable() {
    return m_pLink->IsAvailable();
}

JobServerReply CJQClientBase::FindJobByPackage(const std::string& package) {
    return jqclient::FindJobByPackage(*m_pLink, package);
}

bool CJQClientBase::CreateDispatch() {
    return m_pLink->IsAvailable();
}

void CJQClientBase::CreateDispatchAsync(QObject* context, std::function<void(bool)> done) {
    m_pLink->CreateAsync(context, std::move(done));
}

void CJQClientBase::ReleaseDispatch() {
    m_pLink->Release();
}

bool CJQClientBase::HasObject() const {
    return m_pLink->HasObject();
}

void CJQClientBase::SetCallTimeoutCap(int ms) {
    m_pLink->SetTimeoutCap(ms);
}
