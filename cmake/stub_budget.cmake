# The most bytes each loader stub may have, checked by the loader_size_within_budget_<arch>
# tests (e2e). A change that takes a stub past its budget raises the figure here, in the same
# commit, and says why in the commit message: growth is a decision, not a drift.
set(SETUP_STUB_BUDGET_x86 163840) # 160 KB
set(SETUP_STUB_BUDGET_x64 138240) # 135 KB
