#pragma once

// Large buffers, such as the view's text, get pages of their own that go back to the system
// when freed; called once at start, before the window is made.
void mapLargeAllocations();
