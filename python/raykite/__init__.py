"""raykite for Python: 1-D layered models, travel-time branches, misfit of picks, fits and
ensembles of models, as numpy arrays.

    import raykite
    model = raykite.read_model("raykite.out")
    for name, (p, x, t) in raykite.branches(model, src_depth_m=860.0).items(): ...
    report = raykite.misfit(model, "picks.txt", phase=["1=direct,turn-2"])

Errors are raised as raykite.Error with the messages of the command-line tools.
"""
from ._raykite import (Error, Model, branches, ensemble, first_arrivals, fit, misfit,
                       model_text, picks_text, read_model, read_pick_table, read_picks,
                       write_model, write_picks)

try:
    from ._raykite import read_gather
except ImportError:  # built without segyio
    pass
else:
    read_segy = read_gather

__all__ = ["Error", "Model", "branches", "ensemble", "first_arrivals", "fit", "misfit",
           "model_text", "picks_text", "read_gather", "read_model", "read_pick_table",
           "read_picks", "read_segy", "write_model", "write_picks"]
