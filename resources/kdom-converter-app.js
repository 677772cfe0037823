// The document model's XML reader and writer, and the conversion of zooming documents into
// the document model. Plain script: the host has no DOM. A node is {name, attrs, children}
// with attrs a list of [name, value]; a text node is {text, cdata}.

var kdomXml = (function () {
    var MAX_DEPTH = 512;
    var NAMED = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

    // Only the five predefined entities and character references; anything else stays as written.
    function decode(text) {
        return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|lt|gt|amp|quot|apos);/g, function (whole, name) {
            if (name.charAt(0) !== '#')
                return NAMED[name];
            var code = name.charAt(1) === 'x' ? parseInt(name.substring(2), 16) : parseInt(name.substring(1), 10);
            return code > 0 && code <= 0x10FFFF ? String.fromCodePoint(code) : whole;
        });
    }

    function parse(text) {
        var pos = 0;
        var stack = [];
        var root = null;
        var prolog = [];
        function fail(reason) {
            throw new SyntaxError(reason + ' at offset ' + pos);
        }
        function top() {
            return stack.length ? stack[stack.length - 1] : null;
        }
        function until(marker, reason) {
            var end = text.indexOf(marker, pos);
            if (end < 0)
                fail(reason);
            return end;
        }
        while (pos < text.length) {
            var lt = text.indexOf('<', pos);
            if (lt < 0)
                lt = text.length;
            if (lt > pos) {
                var run = text.substring(pos, lt);
                if (top())
                    top().children.push({ text: decode(run), cdata: false });
                else if (/\S/.test(run))
                    fail('text outside the document element');
                pos = lt;
                continue;
            }
            var end;
            if (text.startsWith('<?', pos)) {
                end = until('?>', 'unterminated instruction');
                if (!top() && !root)
                    prolog.push(text.substring(pos, end + 2));
                pos = end + 2;
            } else if (text.startsWith('<!--', pos)) {
                end = until('-->', 'unterminated comment');
                pos = end + 3;
            } else if (text.startsWith('<![CDATA[', pos)) {
                end = until(']]>', 'unterminated CDATA section');
                if (!top())
                    fail('CDATA outside the document element');
                top().children.push({ text: text.substring(pos + 9, end), cdata: true });
                pos = end + 3;
            } else if (text.startsWith('<!', pos)) {
                // A document type is skipped whole, internal subset included; none of it is used.
                var depth = 0;
                for (end = pos + 2; end < text.length; ++end) {
                    var c = text.charAt(end);
                    if (c === '[')
                        ++depth;
                    else if (c === ']')
                        --depth;
                    else if (c === '>' && depth <= 0)
                        break;
                }
                if (end >= text.length)
                    fail('unterminated declaration');
                pos = end + 1;
            } else if (text.startsWith('</', pos)) {
                end = until('>', 'unterminated end tag');
                var closing = text.substring(pos + 2, end).trim();
                var open = stack.pop();
                if (!open || open.name !== closing)
                    fail('mismatched end tag ' + closing);
                pos = end + 1;
            } else {
                var match = /^<([A-Za-z_:][-A-Za-z0-9_:.]*)/.exec(text.substring(pos, pos + 256));
                if (!match)
                    fail('malformed tag');
                var node = { name: match[1], attrs: [], children: [] };
                pos += match[0].length;
                var attribute = /\s*([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)')/y;
                for (;;) {
                    while (pos < text.length && /\s/.test(text.charAt(pos)))
                        ++pos;
                    if (text.startsWith('/>', pos) || text.charAt(pos) === '>')
                        break;
                    attribute.lastIndex = pos;
                    var found = attribute.exec(text);
                    if (!found)
                        fail('malformed attribute');
                    node.attrs.push([found[1], decode(found[3] !== undefined ? found[3] : found[4])]);
                    pos = attribute.lastIndex;
                }
                var selfClosing = text.startsWith('/>', pos);
                pos += selfClosing ? 2 : 1;
                if (top())
                    top().children.push(node);
                else if (root)
                    fail('a second document element');
                else
                    root = node;
                if (!selfClosing) {
                    stack.push(node);
                    if (stack.length > MAX_DEPTH)
                        fail('elements nest too deeply');
                }
            }
        }
        if (stack.length)
            fail('unclosed element ' + top().name);
        if (!root)
            fail('no document element');
        root.prolog = prolog;
        return root;
    }

    function escapeText(text) {
        return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    }

    function escapeAttribute(text) {
        return escapeText(text).replace(/"/g, '&quot;').replace(/\n/g, '&#10;').replace(/\r/g, '&#13;').replace(/\t/g, '&#9;');
    }

    function write(node) {
        var out = [];
        (function emit(n) {
            if (n.text !== undefined) {
                out.push(n.cdata ? '<![CDATA[' + n.text + ']]>' : escapeText(n.text));
                return;
            }
            out.push('<' + n.name);
            n.attrs.forEach(function (a) { out.push(' ' + a[0] + '="' + escapeAttribute(a[1]) + '"'); });
            if (!n.children.length) {
                out.push('/>');
                return;
            }
            out.push('>');
            n.children.forEach(emit);
            out.push('</' + n.name + '>');
        })(node);
        return (node.prolog || []).join('') + out.join('');
    }

    function element(name, attrs, children) {
        return { name: name, attrs: attrs || [], children: children || [] };
    }

    function attr(node, name) {
        for (var i = 0; i < node.attrs.length; ++i) {
            if (node.attrs[i][0] === name)
                return node.attrs[i][1];
        }
        return null;
    }

    function elements(node, name) {
        return node.children.filter(function (c) { return c.name !== undefined && (name === undefined || c.name === name); });
    }

    function textOf(node) {
        return node.children.filter(function (c) { return c.text !== undefined; }).map(function (c) { return c.text; }).join('');
    }

    return { parse: parse, write: write, element: element, attr: attr, elements: elements, textOf: textOf };
})();

// The document model's field forms: <name><string value="…"/></name> and the like.
var kdomFields = {
    string: function (name, value) { return kdomXml.element(name, [], [kdomXml.element('string', [['value', value]])]); },
    ref: function (name, value) { return kdomXml.element(name, [], [kdomXml.element('ref', [['value', value]])]); },
    transform: function (x, y, rotation, scale) {
        return kdomXml.element('localToWorld', [], [kdomXml.element('transform2D', [['x', x], ['y', y], ['rotation', rotation], ['scale', scale]])]);
    },
    asset: function (sourceName, id, url) {
        var fields = [];
        if (sourceName)
            fields.push(kdomFields.string('assetSourceFilename', sourceName));
        if (id)
            fields.push(kdomFields.string('onlineAssetId', id));
        if (url)
            fields.push(kdomFields.string('onlineAssetUrl', url));
        return fields;
    }
};

var kdomZoomingVersions = ['0'];

function kdomFirstText(node, path) {
    var current = node;
    for (var i = 0; current && i < path.length; ++i)
        current = kdomXml.elements(current, path[i])[0];
    return current ? kdomXml.textOf(current).trim() : '';
}

function kdomValueField(name, type, value) {
    return kdomXml.element(name, [], [kdomXml.element(type, [['value', String(value)]])]);
}

function kdomArrayField(name, items) {
    return kdomXml.element(name, [], [kdomXml.element('array', [], items)]);
}

function kdomCleanNumber(text, fallback) {
    var value = parseFloat(text);
    return isFinite(value) ? value : fallback;
}

// Colours as the zooming format writes them: "#RGB", "#RRGGBB", "0xRRGGBB", "rgb(r, g, b)" or a
// decimal number. The result is the number 0xRRGGBB, or null.
function kdomParseColour(text) {
    if (text === null || text === undefined)
        return null;
    var t = String(text).trim().toLowerCase();
    var match;
    if ((match = /^#([0-9a-f]{3})$/.exec(t)))
        return parseInt(match[1].replace(/(.)/g, '$1$1'), 16);
    if ((match = /^(?:#|0x)([0-9a-f]{6})$/.exec(t)))
        return parseInt(match[1], 16);
    if ((match = /^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$/.exec(t)))
        return (Math.min(255, +match[1]) << 16) | (Math.min(255, +match[2]) << 8) | Math.min(255, +match[3]);
    if (/^\d+$/.test(t) && +t <= 0xFFFFFF)
        return +t;
    var named = { black: 0, white: 0xFFFFFF, red: 0xFF0000, green: 0x008000, blue: 0x0000FF, yellow: 0xFFFF00, grey: 0x808080, gray: 0x808080 };
    return Object.prototype.hasOwnProperty.call(named, t) ? named[t] : null;
}

function kdomColourText(colour) {
    var hex = colour.toString(16).toUpperCase();
    return '#' + '000000'.substring(hex.length) + hex;
}

function kdomIsBold(weight) {
    var w = (weight || '').trim().toLowerCase();
    return w === 'bold' || w === 'bolder' || w === 'heavy' || w === 'black' || (/^\d+$/.test(w) && +w >= 600);
}

function kdomIsItalic(style) {
    var s = (style || '').trim().toLowerCase();
    return s === 'italic' || s === 'oblique';
}

// The zooming format's texts are set in the editor's own face unless they or a style rule
// name another; the document model gives that face to its default font class.
var kdomDefaultFontFamily = 'Arimo';
var kdomDefaultFontClass = 'body';

// The file of a face no @font-face rule names: the family without spaces, then its style, as
// the font store names its files ("Open Sans" bold: "OpenSans-Bold.ttf").
function kdomFontFileName(family, bold, italic) {
    var style = (bold ? 'Bold' : '') + (italic ? 'Italic' : '');
    return family.replace(/\s+/g, '') + '-' + (style || 'Regular') + '.ttf';
}

function kdomUnquote(text) {
    return text.trim().replace(/^["']+|["']+$/g, '').trim();
}

// The style sheet's rules: [{selectors: [text], declarations: {name: value}, at: bool}].
function kdomParseStyleSheet(text) {
    var rules = [];
    var css = text.replace(/\/\*[\s\S]*?\*\//g, '');
    var rule = /([^{}]*)\{([^{}]*)\}/g;
    var match;
    while ((match = rule.exec(css))) {
        var declarations = {};
        match[2].split(';').forEach(function (part) {
            var colon = part.indexOf(':');
            if (colon > 0)
                declarations[part.substring(0, colon).trim().toLowerCase()] = part.substring(colon + 1).trim();
        });
        rules.push({ selectors: match[1].split(',').map(function (s) { return s.trim(); }).filter(function (s) { return s.length; }),
            declarations: declarations });
    }
    return rules;
}

function kdomStyleURL(value) {
    var match = /url\s*\(\s*([^)]+)\s*\)/.exec(value || '');
    return match ? kdomUnquote(match[1]) : null;
}

// Zooming type names in selectors, as the document model's element names.
var kdomSelectorElements = {
    text: 'zText', image: 'zImage', video: 'zVideo', shape: 'zShape', bracket: 'zBracketFrame', circle: 'zCircleFrame',
    rectangle: 'zRectangleFrame', invisible: 'zInvisibleFrame'
};

function kdomSelector(text) {
    if (text === '*')
        return '*';
    var match = /^(#[-\w]+|[A-Za-z]*(?:\.[-\w]+)?)$/.exec(text);
    if (!match || !text.length)
        return null;
    if (text.charAt(0) === '#')
        return text;
    var dot = text.indexOf('.');
    var type = dot < 0 ? text : text.substring(0, dot);
    var className = dot < 0 ? '' : text.substring(dot);
    if (type && !kdomSelectorElements[type.toLowerCase()])
        return null;
    return (type ? kdomSelectorElements[type.toLowerCase()] : '') + className;
}

// Style declarations the document model's style block holds, by their CSS names.
var kdomStyleProperties = {
    'color': ['color', 'color'], 'fill': ['color', 'color'], 'background-color': ['backgroundColor', 'color'],
    'border-color': ['borderColor', 'color'], 'border-width': ['borderThickness', 'double'], 'border-opacity': ['borderAlpha', 'double'],
    'opacity': ['alpha', 'double'], 'background-opacity': ['backgroundAlpha', 'double'], 'thickness': ['thickness', 'double'],
    'border-radius': ['radius', 'double'], 'radius': ['radius', 'double'], 'padding': ['padding', 'double']
};

function kdomStyleBlock(values) {
    var fields = [];
    Object.keys(values).sort().forEach(function (name) {
        var value = values[name];
        if (value.type === 'color')
            fields.push(kdomValueField(name, 'color', kdomColourText(value.value)));
        else if (value.type === 'double')
            fields.push(kdomValueField(name, 'double', value.value));
        else
            fields.push(kdomFields.string(name, value.value));
    });
    return kdomXml.element('styleBlock', [], fields);
}

function kdomStyleDeclaration(selector, values) {
    return kdomXml.element('styleDeclaration', [], [
        kdomValueField('styleSelector', 'simpleSelector', selector),
        kdomXml.element('styleBlock', [], [kdomStyleBlock(values)])
    ]);
}

// What the conversion gathers besides the objects: font faces, font classes, style
// declarations, the logo, and what it had to leave out.
function KdomConversion() {
    this.families = {};
    this.familyOrder = [];
    this.declaredFaces = {};
    this.fontClasses = [];
    this.fontRules = [];
    this.usesDefaultFace = false;
    this.declarations = [];
    this.logo = null;
    this.leftOut = [];
}

KdomConversion.prototype.faceKey = function (family, bold, italic) {
    return family + '|' + (bold ? 'b' : '') + (italic ? 'i' : '');
};

KdomConversion.prototype.addFace = function (family, bold, italic, source) {
    if (!this.families[family]) {
        this.families[family] = { faces: {}, order: [] };
        this.familyOrder.push(family);
    }
    var faces = this.families[family];
    var key = this.faceKey(family, bold, italic);
    if (faces.faces[key])
        return;
    faces.faces[key] = { src: source, bold: bold, italic: italic };
    faces.order.push(key);
};

// A face a text uses: the one a @font-face rule names, else the font store's file.
KdomConversion.prototype.useFace = function (family, bold, italic) {
    var declared = this.declaredFaces[this.faceKey(family, bold, italic)];
    this.addFace(family, bold, italic, declared || kdomFontFileName(family, bold, italic));
};

KdomConversion.prototype.readStyleSheet = function (text) {
    var self = this;
    kdomParseStyleSheet(text).forEach(function (rule) {
        var d = rule.declarations;
        if (rule.selectors.length === 1 && rule.selectors[0] === '@font-face') {
            var source = kdomStyleURL(d.src);
            if (!source)
                return;
            var family = d['font-family'] ? kdomUnquote(d['font-family']) : source.replace(/\.[^.]*$/, '');
            var bold = kdomIsBold(d['font-weight']), italic = kdomIsItalic(d['font-style']);
            self.declaredFaces[self.faceKey(family, bold, italic)] = source;
            self.addFace(family, bold, italic, source);
            return;
        }
        if (rule.selectors.some(function (s) { return /Logo$/.test(s); }) && kdomStyleURL(d.src)) {
            self.logo = kdomStyleURL(d.src);
            return;
        }
        var values = {};
        Object.keys(d).forEach(function (name) {
            var property = kdomStyleProperties[name];
            if (!property)
                return;
            if (property[1] === 'color') {
                var colour = kdomParseColour(d[name]);
                if (colour !== null)
                    values[property[0]] = { type: 'color', value: colour };
            } else {
                var number = parseFloat(d[name]);
                if (isFinite(number))
                    values[property[0]] = { type: 'double', value: number };
            }
        });
        rule.selectors.forEach(function (text) {
            var selector = kdomSelector(text);
            if (selector === null) {
                self.leftOut.push('style rule "' + text + '": the document model has no such selector');
                return;
            }
            var ruleValues = Object.assign({}, values);
            if (d['font-family']) {
                // A rule that sets a face gives its selector a font class of that face.
                var family = kdomUnquote(d['font-family'].split(',')[0]);
                var bold = kdomIsBold(d['font-weight']), italic = kdomIsItalic(d['font-style']);
                var name = 'class-' + selector.replace(/[^-\w]/g, '_');
                self.fontClasses.push({ name: name, family: family, bold: bold, italic: italic });
                self.fontRules.push({ selector: selector, face: { family: family, bold: bold, italic: italic } });
                self.useFace(family, bold, italic);
                ruleValues.fontClass = { type: 'string', value: name };
            }
            if (Object.keys(ruleValues).length)
                self.declarations.push(kdomStyleDeclaration(selector === '*' ? '' : selector, ruleValues));
        });
    });
};

// The face of the font class a text gets from the style rules, as the document model's cascade
// picks it: an id rule, then a type-and-class rule, a class rule, a type rule, a rule for all;
// within one level the last rule. Null when no rule names a face.
KdomConversion.prototype.ruleFace = function (id, classes) {
    var levels = [['#' + id], classes.map(function (c) { return 'zText.' + c; }), classes.map(function (c) { return '.' + c; }), ['zText'], ['*']];
    for (var level = 0; level < levels.length; ++level) {
        for (var at = this.fontRules.length - 1; at >= 0; --at) {
            if (levels[level].indexOf(this.fontRules[at].selector) >= 0)
                return this.fontRules[at].face;
        }
    }
    return null;
};

KdomConversion.prototype.documentStyle = function () {
    var self = this;
    var families = this.familyOrder.map(function (name) {
        var family = self.families[name];
        return kdomXml.element('fontFamily', [], [
            kdomFields.string('name', name),
            kdomArrayField('fontFaces', family.order.map(function (key) {
                var face = family.faces[key];
                return kdomXml.element('fontFace', [], [
                    kdomFields.string('fontSrc', face.src),
                    kdomValueField('fontStyle', 'fontStyle', face.italic ? 'italic' : 'normal'),
                    kdomValueField('fontWeight', 'fontWeight', face.bold ? 'bold' : 'normal')
                ]);
            }))
        ]);
    });
    var fontClasses = this.fontClasses.slice();
    if (this.usesDefaultFace)
        fontClasses.unshift({ name: kdomDefaultFontClass, family: kdomDefaultFontFamily, bold: false, italic: false });
    var classes = fontClasses.map(function (c) {
        return kdomXml.element('fontClass', [], [
            kdomFields.string('name', c.name), kdomFields.string('fontFamily', c.family),
            kdomValueField('fontStyle', 'fontStyle', c.italic ? 'italic' : 'normal'),
            kdomValueField('fontWeight', 'fontWeight', c.bold ? 'bold' : 'normal')
        ]);
    });
    return kdomXml.element('documentStyle', [], [kdomXml.element('documentStyle', [], [
        kdomArrayField('fontClasses', classes),
        kdomArrayField('fontFamilies', families),
        kdomArrayField('styleDeclarations', this.declarations)
    ])]);
};

// A zooming text's paragraphs as the document model's rich text. The object's own colour,
// size, face and alignment are the defaults of its spans and paragraphs. A span names a face,
// weight or style only where the span or its object does: else the text's font class gives
// them, and a face named on every span would hide the one a style rule gives the text.
KdomConversion.prototype.text = function (object, id, classes, width) {
    var self = this;
    var ruleFace = this.ruleFace(id, classes);
    var classFace = ruleFace || { family: kdomDefaultFontFamily, bold: false, italic: false };
    var base = {
        color: kdomXml.attr(object, 'color'), size: kdomXml.attr(object, 'size'), font: kdomXml.attr(object, 'font'),
        weight: kdomXml.attr(object, 'weight'), style: kdomXml.attr(object, 'style'), underline: kdomXml.attr(object, 'underline')
    };
    function span(text, attrs) {
        var get = function (name) { var v = attrs ? kdomXml.attr(attrs, name) : null; return v !== null ? v : base[name]; };
        var out = [];
        var colour = kdomParseColour(get('color'));
        if (colour !== null)
            out.push(['color', String(colour)]);
        var size = parseFloat(get('size'));
        if (isFinite(size) && size > 0)
            out.push(['size', String(size)]);
        var named = function (name) { var v = get(name); return v !== null && v !== undefined && String(v).trim() ? String(v) : null; };
        var family = named('font'), weight = named('weight'), style = named('style');
        var bold = weight !== null ? kdomIsBold(weight) : classFace.bold;
        var italic = style !== null ? kdomIsItalic(style) : classFace.italic;
        if (family !== null)
            out.push(['font', family.trim()]);
        else if (!ruleFace)
            self.usesDefaultFace = true;
        if (weight !== null)
            out.push(['weight', bold ? 'bold' : 'normal']);
        if (style !== null)
            out.push(['style', italic ? 'italic' : 'normal']);
        // The face the player draws the span in goes into the package.
        self.useFace(family !== null ? family.trim() : classFace.family, bold, italic);
        var underline = (get('underline') || '').trim().toLowerCase();
        if (underline === 'true' || underline === 'yes' || underline === '1')
            out.push(['underline', 'true']);
        return kdomXml.element('span', out, text.length ? [{ text: text, cdata: false }] : []);
    }
    var paragraphs = kdomXml.elements(object, 'p').map(function (p) {
        var attrs = [];
        // The editor centres a text on its place unless it says otherwise.
        var align = ((kdomXml.attr(p, 'align') || kdomXml.attr(object, 'align') || 'center') + '').trim().toLowerCase();
        if (['left', 'right', 'center', 'justify'].indexOf(align) >= 0)
            attrs.push(['align', align]);
        if ((kdomXml.attr(p, 'listType') || '').trim() === 'bullet')
            attrs.push(['listType', 'bullet']);
        var indent = parseInt(kdomXml.attr(p, 'indent'), 10);
        if (isFinite(indent) && indent > 0)
            attrs.push(['indent', String(indent)]);
        var spans = [];
        p.children.forEach(function (child) {
            if (child.text !== undefined) {
                if (child.text.trim().length || spans.length)
                    spans.push(span(child.text, null));
            } else if (child.name === 'span') {
                spans.push(span(kdomXml.textOf(child), child));
            }
        });
        return kdomXml.element('p', attrs, spans);
    });
    return kdomXml.element('text', [], [kdomXml.element('text', [], [kdomXml.element('width', [], [{ text: String(width), cdata: false }])].concat(paragraphs))]);
};

// Frame kinds and shape kinds, as the document model's forms.
var kdomFrameForms = { bracket: 'zBracketFrame', circle: 'zCircleFrame', rectangle: 'zRectangleFrame', invisible: 'zInvisibleFrame' };
var kdomShapeTypes = { rectangle: 'rectangle', square: 'rectangle', circle: 'oval', oval: 'oval', ellipse: 'oval', triangle: 'triangle' };

// One zooming object as the document model's object, or null when the model has no form for it.
KdomConversion.prototype.object = function (object, id, childIDs) {
    var type = (kdomXml.attr(object, 'type') || '').trim();
    var kind = (kdomXml.attr(object, 'kind') || '').trim().toLowerCase();
    var number = function (name, fallback) { return kdomCleanNumber(kdomXml.attr(object, name), fallback); };
    var width = number('w', 0), height = number('h', 0);
    var fields = [kdomFields.string('id', id)];
    var classText = (kdomXml.attr(object, 'class') || '').trim();
    var classes = classText ? classText.split(/\s+/) : [];
    if (classes.length)
        fields.push(kdomArrayField('styleClasses', classes.map(function (c) { return kdomXml.element('token', [['value', c]]); })));
    fields.push(kdomFields.transform(String(number('x', 0)), String(number('y', 0)), String(number('r', 0)), String(number('s', 1))));
    var size = [kdomValueField('width', 'double', width), kdomValueField('height', 'double', height)];
    var children = childIDs.length ? [kdomArrayField('children', childIDs.map(function (c) { return kdomXml.element('ref', [['value', c]]); }))] : [];
    var colour = kdomParseColour(kdomXml.attr(object, 'color'));
    var style = null;

    var resourceID = kdomFirstText(object, ['resource', 'id']) || kdomFirstText(object, ['source']).replace(/\s+/g, '');
    var resourceURL = kdomFirstText(object, ['resource', 'url']);
    var localName = kdomFirstText(object, ['source', 'url']);
    var form = null;
    if (type === 'image') {
        form = kdomXml.element('zImage', [], fields.concat(kdomFields.asset(localName, resourceID, resourceURL), size));
    } else if (type === 'video') {
        form = kdomXml.element('zVideo', [], fields.concat(kdomFields.asset(localName, resourceID, resourceURL), [kdomFields.string('videoType', 'video')]));
    } else if (type === 'youtube' || type === 'vimeo') {
        var videoID = kdomFirstText(object, ['source']);
        form = kdomXml.element('zVideo', [], fields.concat(kdomFields.asset(null, videoID, null), [kdomFields.string('videoType', type)]));
    } else if (type === 'text') {
        form = kdomXml.element('zText', [], fields.concat([this.text(object, id, classes, width)]));
    } else if (type === 'frame' && kdomFrameForms[kind || 'bracket']) {
        var frame = kdomFrameForms[kind || 'bracket'];
        form = kdomXml.element(frame, [], fields.concat(size, children));
        if (colour !== null) {
            style = { color: { type: 'color', value: colour }, borderColor: { type: 'color', value: colour } };
            if (frame === 'zRectangleFrame') {
                // A light fill inside a full-colour border, as the editor draws it.
                style.alpha = { type: 'double', value: 0.12 };
                style.borderAlpha = { type: 'double', value: 1 };
                style.borderThickness = { type: 'double', value: 6 };
            } else if (frame !== 'zInvisibleFrame') {
                style.alpha = { type: 'double', value: 1 };
            }
        }
    } else if (type === 'shape' && kdomShapeTypes[kind || 'rectangle']) {
        form = kdomXml.element('zShape', [], fields.concat(size, [
            kdomXml.element('shapeType', [], [kdomXml.element('xEnum', [['type', 'shapeType'], ['value', kdomShapeTypes[kind || 'rectangle']]])])
        ]));
        // The editor's shapes are solid: a ring as thick as the whole half-side has no hole.
        style = { thickness: { type: 'double', value: 100 } };
        if (colour !== null) {
            style.color = { type: 'color', value: colour };
            style.alpha = { type: 'double', value: 1 };
        }
    }
    if (form && style)
        this.declarations.push(kdomStyleDeclaration('#' + id, style));
    return form;
};

function kdomConvertTrack(track) {
    if (!track)
        return null;
    var url = (kdomXml.attr(track, 'resource') || '').trim();
    var sourceName = (kdomXml.attr(track, 'url') || '').trim();
    var id = (kdomXml.attr(track, 'id') || '').trim();
    return kdomXml.element('sound', [], kdomFields.asset(sourceName, id, url && url !== 'null' ? url : null));
}

// Path step transitions of the zooming format, as the document model's path actions.
var kdomStepActions = { fadeIn: 'fadeInObject', fadeOut: 'fadeOutObject', zoomTo: 'zoomToObject', zoomToOverview: 'zoomToOverview' };

// A zooming document as the document model's XML. An object of a kind the model has no form
// for is left out; a path step to it goes to its nearest kept ancestor, or to the overview.
// What was left out is listed in "leftOut".
function convertXml(text) {
    var root = kdomXml.parse(text);
    var version = kdomXml.attr(root, 'version');
    if (root.name !== 'zuikevra' || (version !== null && kdomZoomingVersions.indexOf(version.trim()) < 0))
        return { isUnsupportedDocumentVersion: true, kevra: '<kevra/>', leftOut: [] };

    var conversion = new KdomConversion();
    // Every style sheet first, wherever it stands in the document: its @font-face rules name the
    // files of the texts' faces, and its rules the faces of their font classes.
    (function styleSheets(node) {
        kdomXml.elements(node).forEach(function (child) {
            if (child.name === 'style')
                conversion.readStyleSheet(kdomXml.textOf(child));
            styleSheets(child);
        });
    })(root);

    var tracks = {};
    var sound = kdomXml.elements(root, 'sound')[0];
    if (sound)
        kdomXml.elements(sound, 't').forEach(function (t) { tracks[(kdomXml.attr(t, 'id') || '').trim()] = t; });

    var objects = [];
    var kept = {};
    var parents = {};
    var kinds = {};
    var used = {};
    (function collect(node, parent) {
        var keptChildren = [];
        kdomXml.elements(node).forEach(function (child) {
            if (child.name === 'object') {
                var id = (kdomXml.attr(child, 'id') || '').trim();
                var type = (kdomXml.attr(child, 'type') || '').trim();
                var kind = (kdomXml.attr(child, 'kind') || '').trim();
                var label = type + (kind ? ' ' + kind : '');
                if (!id || used[id]) {
                    conversion.leftOut.push('object "' + id + '" (' + label + '): ' + (id ? 'a second object of that id' : 'it has no id'));
                    keptChildren = keptChildren.concat(collect(child, parent));
                    return;
                }
                used[id] = true;
                parents[id] = parent;
                kinds[id] = label;
                var at = objects.length;
                objects.push(null);
                var inner = collect(child, id);
                var form = conversion.object(child, id, inner);
                if (form) {
                    objects[at] = form;
                    kept[id] = true;
                    keptChildren.push(id);
                } else {
                    conversion.leftOut.push('object "' + id + '" (' + label + '): the document model has no form for it');
                    // Its contents belong to the nearest kept frame around it.
                    keptChildren = keptChildren.concat(inner);
                }
            } else if (child.name !== 'path' && child.name !== 'sound' && child.name !== 'style' && child.name !== 'sync') {
                keptChildren = keptChildren.concat(collect(child, parent));
            }
        });
        return keptChildren;
    })(root, null);
    objects = objects.filter(function (o) { return o; });

    // The object a step or action may go to in place of the one named: itself when kept, else
    // its nearest kept ancestor; null for the overview.
    function keptTarget(id) {
        for (var at = id; at; at = parents[at]) {
            if (kept[at])
                return at;
        }
        return null;
    }

    var steps = [];
    var path = kdomXml.elements(root, 'path')[0];
    if (path) {
        kdomXml.elements(path, 's').forEach(function (s, index) {
            var named = (kdomXml.attr(s, 'obj') || '').trim();
            var target = named ? keptTarget(named) : null;
            if (named && target !== named) {
                var why = used[named] ? 'its object "' + named + '" (' + kinds[named] + ') is left out' : 'no object "' + named + '"';
                conversion.leftOut.push('path step ' + (index + 1) + ': ' + why + ', so it goes to ' + (target ? 'object "' + target + '"' : 'the overview'));
            }
            var fields = target ? [kdomFields.ref('target', target)] : [];
            var actions = [];
            kdomXml.elements(s).forEach(function (child) {
                var form = kdomStepActions[child.name];
                if (!form)
                    return;
                if (form === 'zoomToOverview') {
                    actions.push(kdomXml.element(form));
                    return;
                }
                var actionNamed = (kdomXml.attr(child, 'obj') || '').trim();
                var actionTarget = actionNamed ? keptTarget(actionNamed) : null;
                if (form === 'zoomToObject') {
                    actions.push(actionTarget ? kdomXml.element(form, [], [kdomFields.ref('target', actionTarget)]) : kdomXml.element('zoomToOverview'));
                    if (actionTarget !== actionNamed)
                        conversion.leftOut.push('path step ' + (index + 1) + ': its zoom to "' + actionNamed + '" goes to ' + (actionTarget ? 'object "' + actionTarget + '"' : 'the overview'));
                } else if (actionTarget === actionNamed && actionTarget) {
                    actions.push(kdomXml.element(form, [], [kdomFields.ref('target', actionTarget)]));
                } else {
                    // Fading another object in or out would show what the step never showed.
                    conversion.leftOut.push('path step ' + (index + 1) + ': its ' + child.name + ' of "' + actionNamed + '" is left out with its object');
                }
            });
            if (actions.length)
                fields.push(kdomArrayField('actions', actions));
            var play = kdomXml.elements(s, 'playTrack')[0];
            var voice = play ? kdomConvertTrack(tracks[(kdomXml.attr(play, 'id') || '').trim()]) : null;
            if (voice)
                fields.push(kdomXml.element('sound', [], [voice]));
            steps.push(kdomXml.element(target ? 'flyToObject' : 'flyToOverview', [], fields));
        });
    }

    var kevra = kdomXml.element('kevra');
    var background = sound ? kdomConvertTrack(tracks[(kdomXml.attr(sound, 'bgTrackId') || '').trim()]) : null;
    if (background)
        kevra.children.push(kdomXml.element('backgroundSound', [], [background]));
    kevra.children.push(conversion.documentStyle());
    if (conversion.logo) {
        var logoURL = /^https?:/i.test(conversion.logo) ? conversion.logo : null;
        kevra.children.push(kdomXml.element('logo', [], [kdomXml.element('logo', [], kdomFields.asset(conversion.logo, null, logoURL))]));
    }
    kevra.children.push(kdomXml.element('path', [], [kdomXml.element('array', [], steps)]));
    kevra.children.push(kdomXml.element('zObjects', [], [kdomXml.element('array', [], objects)]));
    // A converted zooming document: the viewer follows its path as the zooming edition does.
    kevra.children.push(kdomXml.element('xFields', [], [kdomXml.element('xField', [['name', 'kevraType']], [
        kdomXml.element('xEnum', [['type', 'KevraType'], ['value', 'converted-from-core']])])]));
    kevra.prolog = ['<?xml version="1.0" encoding="UTF-8"?>'];
    return { isUnsupportedDocumentVersion: false, kevra: kdomXml.write(kevra), leftOut: conversion.leftOut };
}
