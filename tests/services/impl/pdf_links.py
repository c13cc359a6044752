#!/usr/bin/python3
"""Lists the internal links and named destinations of a PDF file as JSON.

Reads the file through `qpdf --json` and prints
  {"pages": N,
   "links": [{"page": p, "dest": name or null, "uri": text or null, "rect": [x0, y0, x1, y1]}],
   "dests": {name: {"page": p, "x": x, "y": y}}}
with 1-based page numbers.
"""
import json
import subprocess
import sys


def main(path):
    raw = subprocess.run(["qpdf", "--json", "--json-key=qpdf", "--json-key=pages", path],
                         check=True, capture_output=True).stdout
    doc = json.loads(raw)
    objects = doc["qpdf"][1]
    trailer = objects["trailer"]["value"]

    def obj(ref):
        entry = objects.get("obj:" + ref, {})
        return entry.get("value", entry.get("stream", {}).get("dict"))

    def deref(value):
        if isinstance(value, str) and value.endswith(" R"):
            return obj(value)
        return value

    def text(value):
        value = deref(value)
        if isinstance(value, str):
            if value.startswith("u:"):
                return value[2:]
            if value.startswith("b:"):
                return bytes.fromhex(value[2:]).decode("latin-1")
            if value.startswith("/"):
                return value[1:]
        return value

    page_refs = [p["object"] for p in doc["pages"]]
    page_of = {ref: i + 1 for i, ref in enumerate(page_refs)}

    links = []
    for ref in page_refs:
        page = obj(ref)
        for annot_ref in deref(page.get("/Annots", [])) or []:
            annot = deref(annot_ref)
            if annot.get("/Subtype") != "/Link":
                continue
            dest = annot.get("/Dest")
            uri = None
            action = deref(annot.get("/A"))
            if action:
                if action.get("/S") == "/GoTo":
                    dest = action.get("/D")
                elif action.get("/S") == "/URI":
                    uri = text(action.get("/URI"))
            links.append({"page": page_of[ref], "dest": text(dest) if isinstance(deref(dest), str) else None,
                          "uri": uri, "rect": [float(v) for v in deref(annot["/Rect"])]})

    dests = {}

    def add_dest(name, value):
        value = deref(value)
        if isinstance(value, dict):
            value = deref(value.get("/D"))
        page_ref = value[0]
        dests[text(name)] = {"page": page_of.get(page_ref), "x": value[2], "y": value[3]}

    def walk(node):
        node = deref(node)
        names = deref(node.get("/Names", []))
        for i in range(0, len(names), 2):
            add_dest(names[i], names[i + 1])
        for kid in deref(node.get("/Kids", [])):
            walk(kid)

    root = deref(trailer["/Root"])
    name_tree = deref(root.get("/Names"))
    if name_tree and "/Dests" in name_tree:
        walk(name_tree["/Dests"])
    old_dests = deref(root.get("/Dests"))
    if old_dests:
        for name, value in old_dests.items():
            add_dest(name, value)

    json.dump({"pages": len(page_refs), "links": links, "dests": dests}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
