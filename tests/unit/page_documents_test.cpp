/*
 * Tests PageDocuments, which stamps each load and decides whose messages to accept. It accepts the
 * committed document and a newer load's stamp; once that newer stamp is committed or accepted, the
 * old one is refused. A load that never commits leaves the committed page accepted, and stamps no
 * load returned are refused.
 */
#include "shell/page_documents.hpp"

#include <gtest/gtest.h>

using velkamo::shell::PageDocuments;

TEST(PageDocuments, AReplacedDocumentIsRefusedOnceTheNewOneHasCommitted) {
  PageDocuments docs;
  auto first = docs.begin_load();
  docs.committed();
  EXPECT_TRUE(docs.accepts(first));

  // A reload is let through: until it commits, the old page is still the page.
  auto second = docs.begin_load();
  EXPECT_TRUE(docs.accepts(first));
  docs.committed();
  EXPECT_FALSE(docs.accepts(first));
  EXPECT_TRUE(docs.accepts(second));
}

TEST(PageDocuments, TheNewPageSpeakingBeforeTheCommitIsNewsEnough) {
  PageDocuments docs;
  auto first = docs.begin_load();
  docs.committed();
  auto second = docs.begin_load();
  // Accepting the pending stamp promotes it without committed().
  EXPECT_TRUE(docs.accepts(second));
  EXPECT_FALSE(docs.accepts(first));
}

TEST(PageDocuments, AStampNoLoadGaveIsRefused) {
  PageDocuments docs;
  EXPECT_TRUE(docs.accepts(docs.stamp()));
  EXPECT_FALSE(docs.accepts(docs.stamp() + 1));
  docs.begin_load();
  EXPECT_FALSE(docs.accepts(7));
}

TEST(PageDocuments, ALoadThatNeverCommitsLeavesThePageAsItWas) {
  PageDocuments docs;
  auto first = docs.begin_load();
  docs.committed();
  docs.begin_load();  // refused later, or stopped
  docs.begin_load();
  EXPECT_TRUE(docs.accepts(first));
}
