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

function kdomConvertObject(object) {
    var type = (kdomXml.attr(object, 'type') || '').trim();
    var id = (kdomXml.attr(object, 'id') || '').trim();
    if (!id)
        return null;
    var number = function (name, fallback) {
        var value = parseFloat(kdomXml.attr(object, name));
        return String(isFinite(value) ? value : fallback);
    };
    var fields = [kdomFields.string('id', id),
        kdomFields.transform(number('x', 0), number('y', 0), number('r', 0), number('s', 1))];
    var resourceID = kdomFirstText(object, ['resource', 'id']) || kdomFirstText(object, ['source']).replace(/\s+/g, '');
    var resourceURL = kdomFirstText(object, ['resource', 'url']);
    var localName = kdomFirstText(object, ['source', 'url']);
    if (type === 'image')
        return kdomXml.element('zImage', [], fields.concat(kdomFields.asset(localName, resourceID, resourceURL)));
    if (type === 'video')
        return kdomXml.element('zVideo', [], fields.concat(kdomFields.asset(localName, resourceID, resourceURL), [kdomFields.string('videoType', 'video')]));
    if (type === 'youtube' || type === 'vimeo') {
        var videoID = kdomFirstText(object, ['source']);
        return kdomXml.element('zVideo', [], fields.concat(kdomFields.asset(null, videoID, null), [kdomFields.string('videoType', type)]));
    }
    return null;
}

function kdomConvertTrack(track) {
    if (!track)
        return null;
    var url = (kdomXml.attr(track, 'resource') || '').trim();
    var sourceName = (kdomXml.attr(track, 'url') || '').trim();
    var id = (kdomXml.attr(track, 'id') || '').trim();
    return kdomXml.element('sound', [], kdomFields.asset(sourceName, id, url && url !== 'null' ? url : null));
}

// A zooming document as the document model's XML. Objects of kinds the model has no form
// for are left out, and so are path steps that target them.
function convertXml(text) {
    var root = kdomXml.parse(text);
    var version = kdomXml.attr(root, 'version');
    if (root.name !== 'zuikevra' || (version !== null && kdomZoomingVersions.indexOf(version.trim()) < 0))
        return { isUnsupportedDocumentVersion: true, kevra: '<kevra/>' };

    var tracks = {};
    var sound = kdomXml.elements(root, 'sound')[0];
    if (sound)
        kdomXml.elements(sound, 't').forEach(function (t) { tracks[(kdomXml.attr(t, 'id') || '').trim()] = t; });

    var objects = [];
    var converted = {};
    (function collect(node) {
        kdomXml.elements(node).forEach(function (child) {
            if (child.name === 'object') {
                var object = kdomConvertObject(child);
                if (object) {
                    objects.push(object);
                    converted[(kdomXml.attr(child, 'id') || '').trim()] = true;
                }
            } else if (child.name !== 'path' && child.name !== 'sound' && child.name !== 'style' && child.name !== 'sync') {
                collect(child);
            }
        });
    })(root);

    var steps = [];
    var path = kdomXml.elements(root, 'path')[0];
    if (path) {
        kdomXml.elements(path, 's').forEach(function (s) {
            var target = (kdomXml.attr(s, 'obj') || '').trim();
            if (!converted[target])
                return;
            var fields = [kdomFields.ref('target', target)];
            var play = kdomXml.elements(s, 'playTrack')[0];
            var voice = play ? kdomConvertTrack(tracks[(kdomXml.attr(play, 'id') || '').trim()]) : null;
            if (voice)
                fields.push(kdomXml.element('sound', [], [voice]));
            steps.push(kdomXml.element('flyToObject', [], fields));
        });
    }

    var kevra = kdomXml.element('kevra');
    var background = sound ? kdomConvertTrack(tracks[(kdomXml.attr(sound, 'bgTrackId') || '').trim()]) : null;
    if (background)
        kevra.children.push(kdomXml.element('backgroundSound', [], [background]));
    kevra.children.push(kdomXml.element('path', [], [kdomXml.element('array', [], steps)]));
    kevra.children.push(kdomXml.element('zObjects', [], [kdomXml.element('array', [], objects)]));
    kevra.prolog = ['<?xml version="1.0" encoding="UTF-8"?>'];
    return { isUnsupportedDocumentVersion: false, kevra: kdomXml.write(kevra) };
}
