// Word from a thread of the program's own that the screen may now show more
// (the line count has caught up with the file): the key wait wakes on it and
// the program hears of it as kKeyInputGrew, as of an input that grew, so
// what waited for the thread shows without a key.
#pragma once

namespace tomeloom {

// Makes the way for news; on the program's thread, before any thread that
// posts is started. Later calls do nothing.
void StartBackgroundNews();

// From any thread: wakes the key wait. News not yet taken is posted once.
void PostBackgroundNews();

// The descriptor the key wait looks at; -1 before StartBackgroundNews.
int BackgroundNewsFd();

// True once for news posted since the last call; the descriptor is drained.
bool TakeBackgroundNews();

}  // namespace tomeloom
