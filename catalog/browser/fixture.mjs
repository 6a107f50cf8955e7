// The shop the browser tests build their pages for: its settings, its product
// table, and what a reader must see when searching and sorting it.

export const headings = ['Item', 'Size', 'Price'];

// The table's fields, in dbftool's NAME;TYPE;WIDTH;DECIMALS form.
export const fields = ['ITEM;C;30;0', 'SIZE;C;10;0', 'PRICE;C;10;0'];

// Prices in the shop's own notation, with a decimal comma: as text, "10,00"
// sorts before "9,50"; as numbers it comes after.
export const products = [
  {ITEM: 'Café table', SIZE: '120 cm', PRICE: '249,00'},
  {ITEM: 'Grün chair', SIZE: '45 cm', PRICE: '89,50'},
  {ITEM: 'Cafe au lait mug', SIZE: '9 cm', PRICE: '9,50'},
  {ITEM: 'Oak shelf', SIZE: '80 cm', PRICE: '10,00'},
  {ITEM: 'Reading lamp', SIZE: '30 cm', PRICE: '120,00'},
  {ITEM: 'Stool', SIZE: '40 cm', PRICE: '2,25'},
  {ITEM: 'CAFÉ SIGN', SIZE: '60 cm', PRICE: '19,90'},
];

// Typed into the search field: the rows left, in table order, and the count.
// Case and accents do not matter: "cafe" finds "Café" and "CAFÉ".
export const search = {
  word: 'cafe',
  items: ['Café table', 'Cafe au lait mug', 'CAFÉ SIGN'],
  count: '3 of 7 products',
};

// The Price column in ascending numeric order.
export const pricesAscending = ['2,25', '9,50', '10,00', '19,90', '89,50', '120,00', '249,00'];

// The settings as the settings file holds them (section -> key -> value).
// Colours of readable contrast, so that the modern page's accessibility is
// measured on a shop that chose sensibly.
export const settings = {
  'Company Info': {
    Name: 'Brook Furniture & Sons',
    Address: '4 Mill Lane, Unit 2',
    City: 'Kingston',
    Prov: 'ON',
    Pcode: 'K7L 1A1',
    Tel: '613-555-0100',
    Email: 'sales@brook.example',
  },
  'Web Page Setup': {
    pagetitle: 'Brook Furniture Catalog',
    pagecolor: 'White',
    pagefontcolor: 'Navy',
    pageheading: 'Our Furniture',
    pageparagraph: 'Tables, chairs and shelves made in our own shop in Kingston.\n' +
        'Every piece is solid wood, oiled by hand, and delivered free within 50 km.',
  },
  'Table Setup': {
    tableheadingfontcolor: 'White',
    tableheadingbkcolor: 'Navy',
    tablecellfontcolor: 'Black',
    tablecellbkcolor: 'White',
  },
  'Database': {
    Field1: headings[0],
    Field2: headings[1],
    Field3: headings[2],
    Columns: String(headings.length),
  },
};

// The large table for timing: `count` rows, every tenth of them an oak piece.
export const timing = {
  rows: 10000,
  word: 'oak',
  matching: 1000,
  product(i) {
    const n = String(i + 1).padStart(5, '0');
    return {
      ITEM: `${i % 10 === 0 ? 'Oak' : 'Pine'} piece ${n}`,
      SIZE: `${(i * 7) % 200} cm`,
      PRICE: `${(i * 37) % 1000},${String(i % 100).padStart(2, '0')}`,
    };
  },
};
