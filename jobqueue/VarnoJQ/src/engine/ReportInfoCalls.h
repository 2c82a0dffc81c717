#pragma once
// The properties library's report settings record (`CReportInfo`) carried by
// jobs: registers its archive form with jq, so queue files, link transfers and
// the automation object keep each job's own report settings.
// Thread rule: call once at start-up, before any job is read or copied.
void RegisterReportInfoCalls();
