"""The sweep's report.html in a real headless Chromium: it loads without a
console error and without fetching anything, has a bar per individual and a
row per K, shows a known individual's ID, label and shares on hover, and
redraws when another K is selected."""

import os

import pytest

import headless_browser
from conftest import EXAMPLES, run_tool


@pytest.fixture(scope="module")
def sweep(tmp_path_factory, request):
    from conftest import program
    directory = tmp_path_factory.mktemp("report")
    # G with the IDs genoconv writes beside it, and a label per individual.
    data = open(os.path.join(EXAMPLES, "three-populations.dgm"), "rb").read()
    (directory / "g.dgm").write_bytes(data)
    count = int(data.split()[0])
    (directory / "g.individuals").write_text("".join("NA%05d\n" % (i + 1) for i in range(count)))
    (directory / "pops.txt").write_text("".join("pop%s\n" % "CAB"[i % 3] for i in range(count)))
    result = run_tool("ksweep.py", ["--program", program("actfit"), "--kmin", "2", "--kmax", "4", "-r", "2",
                                    "-v", "2", "-e", "1e-3", "-mi", "300", "--labels", "pops.txt", "-o", "out",
                                    "g.dgm"], directory)
    assert result.returncode == 0, result.stderr
    return directory, count


@pytest.fixture(scope="module")
def page(sweep):
    path = headless_browser.find()
    if path is None:
        pytest.skip("chromium is not installed (scripts/setup.sh installs it); the report page is not tested")
    browser = headless_browser.Browser(path)
    try:
        browser.open("file://" + str(sweep[0] / "out" / "report.html"))
        yield browser
    finally:
        browser.close()


def test_loads_without_errors_and_fetches_nothing(sweep, page):
    assert page.errors() == []
    assert page.requests() == ["file://" + str(sweep[0] / "out" / "report.html")]
    assert page.evaluate("document.getElementById('reason').textContent").startswith("chosen K = ")


def test_a_bar_per_individual_and_a_row_per_k(sweep, page):
    assert page.evaluate("document.querySelectorAll('#bars .bar').length") == sweep[1]
    assert page.evaluate("[...document.querySelectorAll('#all .krow')].map(g => g.getAttribute('data-k'))") == [
        "2", "3", "4"]
    assert page.evaluate("document.querySelectorAll('#all .bar').length") == 3 * sweep[1]
    # Grouped by label: the groups in order, each individual once.
    order = page.evaluate("[...document.querySelectorAll('#bars .bar')].map(g => g.getAttribute('data-individual'))")
    assert sorted(order) == ["NA%05d" % (i + 1) for i in range(sweep[1])]
    labels = ["pop" + "CAB"[int(name[2:]) % 3 - 1] for name in order]
    assert labels == sorted(labels)


def test_hovering_an_individual_shows_its_id_label_and_shares(sweep, page):
    import tarn_formats
    k = int(page.evaluate("document.getElementById('k-select').value"))
    box = page.evaluate("(() => { const r = document.querySelector('#bars .bar[data-individual=\"NA00007\"]')"
                        ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    page.hover(*box)
    shown = page.evaluate("document.getElementById('tooltip').style.display")
    text = page.evaluate("document.getElementById('tooltip').textContent")
    assert shown == "block"
    q = tarn_formats.read_matrix(str(sweep[0] / "out" / "best" / ("K%d.Q" % k)))
    expected = ["ID: NA00007", "label: popC", "K = %d" % k] + [
        "  component %d: %.4f" % (c + 1, q[6, c]) for c in range(k)]
    assert text.split("\n") == expected
    page.hover(1, 1)
    assert page.evaluate("document.getElementById('tooltip').style.display") == "none"


def test_selecting_another_k_redraws(sweep, page):
    for k in (2, 4, 3):
        page.evaluate("(() => { const s = document.getElementById('k-select'); s.value = '%d';"
                      " s.dispatchEvent(new Event('change')); })()" % k)
        assert page.evaluate("document.getElementById('bars').getAttribute('data-k')") == str(k)
        segments = page.evaluate("[...document.querySelectorAll('#bars .bar')].map(g => g.children.length)")
        assert segments == [k] * sweep[1]
        assert page.evaluate("document.querySelectorAll('#legend span').length") == k
    assert page.errors() == []


def test_cv_curve_and_agreement_table(sweep, page):
    assert page.evaluate("document.querySelectorAll('#cv .cvpoint').length") == 3
    rows = page.evaluate("[...document.querySelectorAll('#agreement tr')].length")
    # A heading, two runs and a summary line per K.
    assert rows == 1 + 3 * 3


def test_user_text_cannot_end_the_pages_script():
    import json
    import ksweep_html
    hostile = "</script><script>alert(1)</script><!-- @DATA@ @TITLE@"
    data = {"title": "ksweep: " + hostile, "ids": [hostile], "labels": [hostile]}
    page = ksweep_html.render(data)
    assert hostile not in page
    start = page.index('<script type="application/json" id="data">') + len('<script type="application/json" id="data">')
    payload = page[start:page.index("</script>", start)]
    assert "<" not in payload
    assert json.loads(payload) == data
    assert "<title>ksweep: &lt;/script&gt;" in page


def test_a_choice_at_the_top_of_the_range_says_so_on_screen_and_on_the_page(tmp_path):
    from conftest import program
    # Three populations swept over K = 2 .. 3 only: the error still falls at K = 3.
    (tmp_path / "g.dgm").write_bytes(open(os.path.join(EXAMPLES, "three-populations.dgm"), "rb").read())
    result = run_tool("ksweep.py", ["--program", program("actfit"), "--k", "2-3", "-r", "1", "-v", "2", "-e", "1e-3",
                                    "-mi", "300", "-o", "out", "g.dgm"], tmp_path)
    assert result.returncode == 0, result.stderr
    edge = "K = 3 is the largest K tried, so a larger K may have a lower error: try a range reaching past 3"
    assert "chosen K = 3: " in result.stdout and edge in result.stdout
    path = headless_browser.find()
    if path is None:
        pytest.skip("chromium is not installed (scripts/setup.sh installs it); the report page is not tested")
    browser = headless_browser.Browser(path)
    try:
        browser.open("file://" + str(tmp_path / "out" / "report.html"))
        assert browser.errors() == []
        reason = browser.evaluate("document.getElementById('reason').textContent")
        assert reason.startswith("chosen K = 3: ") and edge in reason
    finally:
        browser.close()
