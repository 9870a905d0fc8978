// The recording fake of the documents-and-files services, in the manner of fake_services.h:
//
//   ServiceLog().Clear();
//   DocServicesGuard docs(RecordingDocServices());
//   ... kernel code calls DocSetModified(doc, 1) ...
//   EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 1u);
#pragma once

#include "docfile/docsvc.h"
#include "tests/support/fake_services.h"

DocServices RecordingDocServices();

using DocServicesGuard = ServicesGuard<DocServices, DocServicesInstall>;
