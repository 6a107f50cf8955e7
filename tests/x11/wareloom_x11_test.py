#!/usr/bin/python3
"""The real program under X with a window manager, driven with real keys and clicks.

    /usr/bin/python3 wareloom_x11_test.py [unittest arguments, such as SetupDialog]

Each test starts its own X server, window manager and copy of the program (x11_session.py)
and checks what a person would see and what reaches the files. Exit 77 (skipped) when the X
tools or the programs are missing.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11_session  # noqa: E402
from x11_session import ABOUT, CAPTIONS, PRODUCTS, SETUP, Timeout  # noqa: E402

# Places inside windows whose layout is fixed, measured with the default font (DejaVu Sans):
# the Setup dialog (499 x 328) has its tabs along the bottom; the product grid has an 18-pixel
# title row, rows of 20 pixels and, for FIELDS, its three columns after an 18-pixel indicator.
WEB_PAGE_TAB = (158, 279)
FIELDS = ('NAME;C;20;0', 'SIZE;C;10;0', 'PRICE;C;10;0')
COLUMN_X = {'NAME': 100, 'SIZE': 230, 'PRICE': 318}


def cell(row, column):
    """The middle of the grid cell of the row-th shown record (from 1) in `column`."""
    return COLUMN_X[column], 27 + 20 * (row - 1)


def product(name, size='', price=''):
    return {'NAME': name, 'SIZE': size, 'PRICE': price}


FIVE = [product('Claw hammer', '16 oz', '24,95'), product('Wood glue', '500 ml', '9,95'),
        product('Tape measure', '25 ft', '14,99'), product('Chisel set', '4 pcs', '52,75'),
        product('Brass hinges', '3 in', '7,20')]
THREE = [product('A1', 's1', 'p1'), product('A2', 's2', 'p2'), product('A3', 's3', 'p3')]


class X11Case(unittest.TestCase):
    def setUp(self):
        self.s = x11_session.Session()
        self.addCleanup(self.s.stop)
        self.addCleanup(self.show_state)
        self.s.start_display()

    def show_state(self):
        # Printed for every test; CTest shows it only for one that failed.
        if self.s.program is not None and self.s.program.poll() is None:
            print('windows shown:', self.s.shown_windows(), file=sys.stderr)
        log = self.s.log('program.log')
        if log:
            print('program output:\n' + log[-4000:], file=sys.stderr)
        report = self.s.sanitizer_report()
        self.assertFalse(report, 'the program had a sanitizer report:\n' + report[:4000])

    def open_products(self):
        """Product > Catalog; the product window once it takes the keys."""
        self.s.menu('p', 'c')
        return self.s.wait_active(PRODUCTS)

    def open_setup(self):
        """Setup by its accelerator, Alt+S, as a person opens it from the keyboard."""
        self.s.activate(self.s.main)
        self.s.key('alt+s')
        return self.s.wait_active(SETUP)

    def sync_with_about(self):
        """Help > About, and waits until the About box is shown: by then the program has
        handled every key and click sent before. Answers False, without waiting further,
        when the Setup dialog is shown instead (it is modal, so About cannot open). Closes
        the About box again."""
        self.s.menu('h', 'a')

        def settled():
            if self.s.shown(SETUP):
                return 'setup'
            return 'about' if self.s.shown(ABOUT) else None
        if self.s.wait_until(settled, 'the About box') != 'about':
            return False
        self.s.activate(self.s.window(ABOUT))
        self.s.key('Return')
        self.s.gone(ABOUT)
        return True

    def enter(self, products, between_rows):
        """Types each product's name, size and price with Tab between the cells, and the
        keys `between_rows` after each product."""
        for p in products:
            self.s.type(p['NAME'])
            self.s.key('Tab')
            self.s.type(p['SIZE'])
            self.s.key('Tab')
            self.s.type(p['PRICE'])
            if between_rows:
                self.s.key(*between_rows)

    def wait_records(self, condition, what):
        """Waits until the table's records satisfy condition(records); answers them."""
        seen = []

        def check():
            seen[:] = [self.s.records()]
            return condition(seen[0])
        try:
            self.s.wait_until(check, what)
        except Timeout as e:
            raise AssertionError('%s; the table holds %s' % (e, seen[0] if seen else '?'))
        return seen[0]


class MessageWatch:
    """The message boxes the program shows: every window of its own that is none of the six
    windows, each counted once however long it stays. Looks at every poll of the session's
    waits and fails the wait as soon as more than `most` have been shown."""

    def __init__(self, session, most):
        self.s = session
        self.most = most
        self.seen = []
        self.shown = []
        session.watch(self.poll)

    def poll(self):
        self.shown = [w for w, title in self.s.shown_windows().items() if title not in CAPTIONS]
        self.seen += [w for w in self.shown if w not in self.seen]
        if len(self.seen) > self.most:
            raise AssertionError('%d message boxes shown, expected at most %d'
                                 % (len(self.seen), self.most))


class SetupDialog(X11Case):
    def test_enter_in_the_first_field_saves_and_the_dialog_stays_closed(self):
        self.s.start_program()
        self.open_setup()
        self.s.type('Harbour Hardware')
        self.s.key('Return')
        self.s.gone(SETUP)
        self.assertTrue(self.sync_with_about(), 'Setup opened again after Enter closed it')
        self.assertEqual(self.s.settings().get(('Company Info', 'Name')), 'Harbour Hardware',
                         'the text typed after Alt+S did not reach "Company Name"')

    def test_focus_is_in_the_first_field_of_the_page_shown_again(self):
        self.s.start_program()
        setup = self.open_setup()
        self.s.click(setup, *WEB_PAGE_TAB)
        self.s.key('Escape')
        self.s.gone(SETUP)
        # The dialog opens again on the page shown last.
        self.open_setup()
        self.s.type('Spring prices')
        self.s.key('Return')
        self.s.gone(SETUP)
        self.assertTrue(self.sync_with_about(), 'Setup opened again after Enter closed it')
        settings = self.s.settings()
        self.assertEqual(settings.get(('Web Page Setup', 'pagetitle')), 'Spring prices',
                         'the text typed did not reach "Page Title"')
        self.assertEqual(settings.get(('Company Info', 'Name')), '')


class ProductEntry(X11Case):
    def test_five_products_typed_with_tab_from_cell_to_cell(self):
        self.s.create_table(*FIELDS)
        self.s.start_program()
        grid = self.open_products()
        self.s.click(grid, *cell(1, 'NAME'))
        self.enter(FIVE, ['Tab'])
        records = self.wait_records(lambda r: FIVE[-1] in r, 'the fifth product on disk')
        self.assertEqual(records, FIVE)

    def test_five_products_typed_with_down_between_rows(self):
        self.s.create_table(*FIELDS)
        self.s.start_program()
        grid = self.open_products()
        self.s.click(grid, *cell(1, 'NAME'))
        # Down keeps the column; Home goes back to the first.
        self.enter(FIVE, ['Down', 'Home'])
        records = self.wait_records(lambda r: FIVE[-1] in r, 'the fifth product on disk')
        self.assertEqual(records, FIVE)

    def across_rows(self, start, steps, expected):
        """Clicks the cell `start` (row, column) of THREE in the grid, types the steps (key
        names as keys, anything else as text) and compares the table with `expected` once
        the text typed last is on disk."""
        self.s.create_table(*FIELDS, records=THREE)
        self.s.start_program()
        grid = self.open_products()
        self.s.click(grid, *cell(*start))
        for step in steps:
            if step in ('Tab', 'shift+Tab', 'Down'):
                self.s.key(step)
            else:
                self.s.type(step)
        last = [step for step in steps if step not in ('Tab', 'shift+Tab', 'Down')][-1]
        records = self.wait_records(lambda r: any(last in p.values() for p in r),
                                    '"%s" on disk' % last)
        self.assertEqual(records, expected)

    def test_tab_from_the_last_cell_of_the_last_row_goes_to_a_new_row(self):
        self.across_rows((3, 'PRICE'), ['9', 'Tab', 'Z', 'Down'],
                         THREE[:2] + [product('A3', 's3', '9'), product('Z')])

    def test_shift_tab_from_the_first_cell_goes_to_the_last_cell_of_the_record_before(self):
        self.across_rows((2, 'NAME'), ['B', 'shift+Tab', '7', 'Down'],
                         [product('A1', 's1', '7'), product('B', 's2', 'p2'), THREE[2]])


class ProductWindowPlace(X11Case):
    def test_the_whole_frame_opens_inside_the_screen(self):
        self.s.create_table(*FIELDS, records=THREE)
        self.s.start_program()
        left, top, width, height = self.s.work_area()
        mx, my, mw, mh = self.s.frame(self.s.main)
        # The main window, centred, is where the product window has to find its place.
        self.assertLessEqual(abs(mx + mw // 2 - (left + width // 2)), 2, 'main window frame')
        self.assertLessEqual(abs(my + mh // 2 - (top + height // 2)), 16, 'main window frame')
        x, y, w, h = self.s.frame(self.open_products())
        self.assertGreaterEqual(x, left, 'frame left of the screen')
        self.assertGreaterEqual(y, top, 'title bar above the top of the screen')
        self.assertLessEqual(x + w, left + width, 'frame right of the screen')
        self.assertLessEqual(y + h, top + height, 'frame below the bottom of the screen')


class LockedRecord(X11Case):
    def test_one_message_for_typing_into_a_held_record_and_the_edit_after_release(self):
        self.s.create_table(*FIELDS, records=THREE)
        self.s.start_program()
        grid = self.open_products()
        before = self.s.table_bytes()
        holder = self.s.hold_lock('--record', '2')
        # One attempt to edit (three keys typed while the first waits for the lock): one
        # message, and no other afterwards.
        watch = MessageWatch(self.s, most=1)
        self.s.click(grid, *cell(2, 'NAME'))
        self.s.type('abc')
        box = self.s.wait_until(lambda: next(iter(watch.shown), None), 'a message about the lock')
        self.s.activate(box)
        self.s.key('Return')
        self.s.wait_until(lambda: box not in watch.shown, 'the message to close')
        self.assertTrue(self.sync_with_about())
        self.assertEqual(self.s.table_bytes(), before, 'written while another program held it')

        # Released: the same typing edits the record, leaving the row writes it.
        self.s.release(holder)
        self.s.activate(grid)
        self.s.click(grid, *cell(2, 'NAME'))
        self.s.type('Quill')
        self.s.key('Down')
        records = self.wait_records(lambda r: r[1]['NAME'] == 'Quill',
                                    'the edit after the release on disk')
        self.assertEqual(records[:3], [THREE[0], product('Quill', 's2', 'p2'), THREE[2]])
        self.assertTrue(self.sync_with_about())
        self.assertEqual(len(watch.seen), 1)


class BuildLocal(X11Case):
    def test_the_page_holds_the_products_typed_in_the_grid(self):
        self.s.write_settings({
            'Database': {'Field1': 'Item', 'Field2': 'Size', 'Field3': 'Price', 'Columns': 3},
            'Table Setup': {'tablecellbkcolor': 'Silver', 'tablecellfontcolor': 'Black'}})
        self.s.create_table(*FIELDS, records=FIVE[:2])
        self.s.start_program()
        grid = self.open_products()
        # Down from the last row adds one; the typed product is not posted before the build.
        self.s.click(grid, *cell(2, 'NAME'))
        self.s.key('Down')
        self.enter([product('Lamp', '40x25', '8,50')], [])
        watch = MessageWatch(self.s, most=1)
        self.s.menu('b', 'b')
        self.s.wait_until(lambda: watch.shown, 'the message of Build Local')
        self.assertTrue(os.path.exists(self.s.page), 'no catalog.htm')
        with open(self.s.page, encoding='cp1252') as f:
            cells = re.findall(r'<TD bgcolor="Silver"><font color="Black">(.*?)</font></TD>',
                               f.read())
        rows = [dict(zip(('NAME', 'SIZE', 'PRICE'), cells[i:i + 3]))
                for i in range(0, len(cells), 3)]
        expected = FIVE[:2] + [product('Lamp', '40x25', '8,50')]
        self.assertEqual(rows, expected)
        self.assertEqual(self.s.records(), expected)


class ExitWithPendingEdit(X11Case):
    def test_file_exit_writes_the_edit_still_being_typed(self):
        self.s.create_table(*FIELDS, records=THREE)
        self.s.start_program()
        grid = self.open_products()
        self.s.click(grid, *cell(1, 'NAME'))
        self.s.type('Anvil')
        self.s.menu('f', 'x')
        status = self.s.wait_exit()
        self.assertEqual(self.s.records(), [product('Anvil', 's1', 'p1')] + THREE[1:])
        self.assertEqual(status, 0)


if __name__ == '__main__':
    missing = x11_session.missing_tools()
    if missing:
        print('skipped: missing %s' % ', '.join(missing), file=sys.stderr)
        sys.exit(77)
    unittest.main()
